#include "ui/id_screens.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "ids/id_text.h"
#include "platform/common/formatted.h"
#include "platform/common/screen_map.h"
#include "platform/common/settings.h"
#include "platform/pc/text_screen.h"
#include "system/trunk_sys.h"
#include "ui/bottom_rows.h"
#include "ui/key_codes.h"

namespace zembrix {
namespace {

constexpr int thresholdColumn = 33;
constexpr int thresholdWidth = 2;
constexpr int titleField = 1;
constexpr int recordField = 4;
constexpr int paletteSize = 16;

bool hexIds() { return currentIdFormat() == IdFormat::hex; }
std::uint16_t quiet() { return settings().quietColour; }
std::uint16_t normal() { return settings().normalColour; }

bool isDigitOf(int key, bool hex) {
  if (key < 0 || key > 127) return false;
  return hex ? std::isxdigit(key) != 0 : std::isdigit(key) != 0;
}

bool accepts(const FormField& field, int key) {
  if (field.type == FormField::text) return isTitleCharacter(key);
  return isDigitOf(key, field.type == FormField::hex);
}

bool isEnter(int key) { return key == keyCode::enter || key == keyCode::lineFeed; }

// A 16-bit field keeps the low bits of a larger number, a wide one refuses it.
bool readNumber(const std::string& text, bool hex, std::uint32_t& number, bool wide = false) {
  unsigned long read = 0;
  if (std::sscanf(text.c_str(), hex ? "%lx" : "%lu", &read) != 1) return false;
  if (wide && read > 0xFFFFF) return false;
  number = wide ? static_cast<std::uint32_t>(read) : static_cast<std::uint16_t>(read);
  return true;
}

int idDigits(bool hex, bool wide) { return hex ? (wide ? 5 : 4) : (wide ? 7 : 5); }

std::string fieldText(const FormField& field) {
  switch (field.type) {
    case FormField::hex: return formatted("%-*x", field.width, field.value);
    case FormField::dec: return formatted("%-*u", field.width, field.value);
    default: return formatted("%-*.*s", field.width, field.width, field.source.c_str());
  }
}

FormField makeField(FormField::Type type, int width, const char* label, void (*onEnter)(), std::uint32_t value) {
  FormField field;
  field.type = type;
  field.width = width;
  field.label = label;
  field.onEnter = onEnter;
  field.value = value;
  return field;
}

const char* promptLabel(IdKind kind) {
  switch (kind) {
    case IdKind::group: return "Group ID: ";
    case IdKind::radio: return "Radio ID: ";
    default: return "Patch ID: ";
  }
}

void storeInto(designation& record, std::string_view title, std::uint16_t priority, std::uint16_t colour) {
  record.setTitle(title);
  record.priority = static_cast<std::uint8_t>(priority > 100 ? 99 : priority);
  record.colour = static_cast<std::uint8_t>(colour & 63);
}

void showConfirmation(std::string text) {
  text.resize(layout::screenColumns, ' ');
  writeAt(layout::responseRow, 1, text, normal());
}

}  // namespace

bool isTitleCharacter(int key) { return key >= ' ' && key <= '~' && key != ',' && key != '"'; }

void showPriorityHint() {
  writeAt(layout::responseRow, 1,
          formatted("Priority 0 Best, larger worse. > %d not scanned", settings().scanThreshold) +
              std::string(29, ' '),
          quiet());
}

void showRecordHint() {
  writeAt(layout::responseRow, 1,
          formatted("%-79s", "Rec 1: its calls are recorded, whatever TRACKRECORDALLOW and TRACKRECORDDENY say"),
          quiet());
}

void showColourHint() {
  writeAt(layout::responseRow, 1, "Colors, +16=blink, +32=beep ", quiet());
  for (int colour = 0; colour < paletteSize; ++colour) {
    TextScreen& display = screen();
    display.setTextColour(static_cast<std::uint8_t>(colour));
    display.writeText(formatted("%2d ", colour));
  }
}

IdScreens::IdScreens(Links links) : links_(std::move(links)) {}

bool IdScreens::idPrompt(int key, std::string_view hint) {
  switch (key) {
    case 'G': case 'g': kind_ = IdKind::group; break;
    case 'I': case 'i': kind_ = IdKind::radio; break;
    case 'P': case 'p': kind_ = IdKind::patch; break;
    default: return false;
  }
  TrunkSys* system = links_.currentSystem();
  CallFollower* follower = system ? system->follower() : nullptr;
  std::uint32_t current = 0;
  if (follower && kind_ == IdKind::group) current = follower->heldGroupId();
  if (follower && kind_ == IdKind::radio) current = follower->heldRadioId();
  const bool hex = hexIds();
  const int width = idDigits(hex, wideIds(kind_));
  const std::string digits = current == 0 ? "" : formatted(hex ? "%0*x" : "%*u", width, current);
  const std::string shown = (hex ? "0x" : "") + (current == 0 ? std::string(static_cast<std::size_t>(width), '_') : digits);
  std::string line = promptLabel(kind_) + shown + formatted(" %-63s", std::string(hint).c_str());
  line.resize(std::min(line.size(), std::size_t{layout::screenColumns}));
  writeAt(layout::menuRow, 1, line, quiet());
  // Prefilled, Enter alone takes the ID shown; typing overwrites from the first cell.
  prompt_ = {hex ? 13 : 11, width, 0, digits};
  showCursorAt(layout::menuRow, prompt_.column);
  return true;
}

void IdScreens::idPromptKey(int key) {
  if (isDigitOf(key, hexIds())) return promptDigit(static_cast<char>(key));
  if (key == keyCode::backspace) return promptBackspace();
  if (key == keyCode::tab || isEnter(key)) return promptTake(false);
  if (key == keyCode::escape) links_.showHelpBar(true);
}

void IdScreens::drawEntry(const Entry& entry, std::string_view text) const {
  writeAt(layout::menuRow, entry.column, text, normal());
  screen().setTextPosition(layout::menuRow, entry.column + entry.typed);
}

void IdScreens::promptDigit(char c) {
  if (prompt_.buffer.size() <= static_cast<std::size_t>(prompt_.typed)) prompt_.buffer.resize(prompt_.typed + 1, ' ');
  prompt_.buffer[prompt_.typed] = c;
  ++prompt_.typed;
  drawEntry(prompt_, prompt_.buffer);
  if (prompt_.typed >= prompt_.width) promptTake(true);
}

void IdScreens::promptBackspace() {
  if (prompt_.typed == 0) return;
  prompt_.buffer.erase(prompt_.typed - 1, 1);
  --prompt_.typed;
  drawEntry(prompt_, formatted("%-*.*s", prompt_.width, prompt_.width, prompt_.buffer.c_str()));
}

void IdScreens::promptTake(bool refuseZero) {
  std::uint32_t id = 0;
  if (!readNumber(prompt_.buffer, hexIds(), id, wideIds(kind_)) || (refuseZero && id == 0))
    return links_.showHelpBar(true);
  if (links_.mode == MenuMode::editPrompt) return editId(id, kind_);
  TrunkSys* system = links_.currentSystem();
  // Only groups and patches are held from the prompt.
  if (CallFollower* follower = system ? system->follower() : nullptr)
    follower->holdId(static_cast<std::uint16_t>(id), holdPatch);
  links_.showHelpBar(true);
}

bool IdScreens::wideIds(IdKind kind) const {
  TrunkSys* system = links_.currentSystem();
  return kind == IdKind::radio && system && system->extendedAddressing;
}

designation* IdScreens::recordOf(std::uint32_t id, IdKind kind) const {
  TrunkSys* system = links_.currentSystem();
  if (!system) return nullptr;
  switch (kind) {
    case IdKind::group: return system->findGroup(static_cast<std::uint16_t>(id), 0);
    case IdKind::radio: return system->findRadio(id);
    default: return system->findPatch(static_cast<std::uint16_t>(id), 0);
  }
}

// The form's record by its own ID, without the masking of a typed one.
designation* IdScreens::formRecord() const {
  TrunkSys* system = links_.currentSystem();
  if (!system) return nullptr;
  switch (formKind_) {
    case IdKind::group: return system->groups().findOrCreate(formId_, 0);
    case IdKind::radio: return system->radios().findOrCreate(formId_, 0);
    default: return system->patches().findOrCreate(formId_, 0);
  }
}

void IdScreens::editId(std::uint32_t id, IdKind kind) {
  clearResponseRow();
  designation* record = recordOf(id, kind);
  if (!record) return links_.showHelpBar(true);
  openForm(*record, kind);
}

std::array<FormField, 6> IdScreens::fieldsOf(const designation& record, IdKind kind) const {
  const bool hex = hexIds();
  std::array<FormField, 6> fields{};
  fields[0] = makeField(hex ? FormField::hex : FormField::dec, idDigits(hex, wideIds(kind)), "ID:", nullptr, record.id);
  fields[1] = makeField(FormField::text, designation::maxTitleLength, " Title:", nullptr, 0);
  fields[1].source = std::string(record.titleText());
  // A priority that is never followed (100, from an imported list) needs a third cell.
  fields[2] = makeField(FormField::dec, record.priority > 99 ? 3 : 2, " Prty:", &showPriorityHint, record.priority);
  fields[3] = makeField(FormField::dec, 2, " Color:", &showColourHint, record.colour);
  // Only where calls are recorded, so the form is as it always was elsewhere.
  if (settings().recordingCalls) {
    fields[recordField] = makeField(FormField::dec, 1, " Rec:", &showRecordHint, record.recorded);
  }
  return fields;
}

void IdScreens::openForm(const designation& record, IdKind kind) {
  formKind_ = kind;
  formId_ = record.id;
  form_ = fieldsOf(record, kind);
  drawForm(nullptr);
  current_ = titleField;
  showCursorAt(layout::menuRow, form_[current_].column);
  links_.mode = MenuMode::idForm;
}

// Also composes the same text into `composed` when given one.
void IdScreens::drawForm(std::string* composed) {
  int column = 1;
  for (FormField& field : form_) {
    if (field.type == FormField::end) break;
    writeAt(layout::menuRow, column, field.label, quiet());
    column += static_cast<int>(std::strlen(field.label));
    field.buffer = fieldText(field);
    field.column = static_cast<std::uint16_t>(column);
    field.cursor = 0;
    drawFieldValue(field);
    column += field.width;
    if (composed) *composed += field.label + field.buffer;
  }
}

void IdScreens::drawFieldValue(const FormField& field) const {
  writeAt(layout::menuRow, field.column, field.buffer, normal());
  screen().setTextPosition(layout::menuRow, field.column + field.cursor);
}

void IdScreens::formKey(int key) {
  if (key == keyCode::escape) return links_.showHelpBar(true);
  if (key == keyCode::tab) return completeField();
  if (isEnter(key)) {
    while (links_.mode == MenuMode::idForm) completeField();
    return;
  }
  if (accepts(form_[current_], key)) return formCharacter(key);
  formEditKey(key);
}

void IdScreens::formCharacter(int key) {
  FormField& field = form_[current_];
  field.buffer[field.cursor] = static_cast<char>(key);
  ++field.cursor;
  drawFieldValue(field);
  if (field.cursor >= field.width) completeField();
}

void IdScreens::formEditKey(int key) {
  FormField& field = form_[current_];
  std::string& buffer = field.buffer;
  const int last = field.width - 1;
  switch (key) {
    case keyCode::backspace:
      if (field.cursor == 0) return;
      buffer.erase(field.cursor - 1, 1);
      buffer.push_back(' ');
      --field.cursor;
      break;
    case keyCode::del:
      buffer.erase(field.cursor, 1);
      buffer.push_back(' ');
      break;
    case keyCode::insert:
      if (field.cursor == last) return;
      buffer.insert(buffer.begin() + field.cursor, ' ');
      buffer.pop_back();
      break;
    case keyCode::left:
      if (field.cursor > 0) --field.cursor;
      break;
    case keyCode::right:
      if (++field.cursor > last) return completeField();
      break;
    default: return;
  }
  drawFieldValue(field);
}

void IdScreens::completeField() {
  FormField& field = form_[current_];
  std::size_t kept = field.buffer.find_last_not_of(' ');
  field.buffer.resize(kept == std::string::npos ? 1 : kept + 1);
  if (field.type == FormField::text)
    field.source = field.buffer;
  else
    readNumber(field.buffer, field.type == FormField::hex, field.value);
  FormField& next = form_[++current_];
  if (next.type == FormField::end) return acceptForm();
  if (next.onEnter) next.onEnter();
  next.cursor = 0;
  showCursorAt(layout::menuRow, next.column);
}

void IdScreens::acceptForm() {
  designation* record = formRecord();
  if (!record) return links_.showHelpBar(true);
  storeInto(*record, form_[titleField].source, form_[2].value, form_[3].value);
  if (form_[recordField].type != FormField::end) record->recorded = form_[recordField].value != 0;
  std::string confirmation;
  drawForm(&confirmation);
  showConfirmation(std::move(confirmation));
  links_.showHelpBar(false);
}

void IdScreens::storeRecord(IdKind kind, std::uint32_t id, std::string_view title, std::uint16_t priority,
                            std::uint16_t colour, bool show) {
  designation* record = recordOf(id, kind);
  if (!record) return;
  storeInto(*record, title, priority, colour);
  if (!show) return;
  std::string confirmation;
  for (const FormField& field : fieldsOf(*record, kind)) {
    if (field.type != FormField::end) confirmation += field.label + fieldText(field);
  }
  showConfirmation(std::move(confirmation));
}

void IdScreens::thresholdPrompt() {
  const unsigned threshold = settings().scanThreshold;
  writeAt(layout::menuRow, 1,
          formatted("set scan threshold: priority <= %02u can be monitored", threshold) + std::string(27, ' '),
          quiet());
  threshold_ = {thresholdColumn, thresholdWidth, 0, formatted("%02u", threshold)};
  drawEntry(threshold_, threshold_.buffer);
  showCursorAt(layout::menuRow, thresholdColumn);
}

void IdScreens::thresholdKey(int key) {
  if (isDigitOf(key, false) || key == ' ') {
    threshold_.buffer[threshold_.typed] = static_cast<char>(key);
    ++threshold_.typed;
    drawEntry(threshold_, threshold_.buffer);
    if (threshold_.typed == threshold_.width) takeThreshold();
    return;
  }
  if (key == keyCode::tab || isEnter(key)) return takeThreshold();
  if (key == keyCode::escape) links_.showHelpBar(true);
}

void IdScreens::takeThreshold() {
  unsigned number = 0;
  if (std::sscanf(threshold_.buffer.c_str(), "%u", &number) != 1) return links_.showHelpBar(true);
  storeThreshold(number, true);
  links_.showHelpBar(false);
}

void IdScreens::storeThreshold(unsigned number, bool show) {
  settings().scanThreshold = static_cast<std::uint8_t>(number & 0xFF);
  if (!show) return;
  writeAt(layout::responseRow, 1,
          formatted("Scan Threshold set. Audio will not be monitored for prty > %u    ", settings().scanThreshold),
          quiet());
}

void IdScreens::systemReplaced(std::uint16_t newSystemId) {
  const char* closed = nullptr;
  switch (links_.mode) {
    case MenuMode::editPrompt: case MenuMode::holdPrompt: closed = "ID prompt closed"; break;
    case MenuMode::idForm: closed = "ID form closed, edit not stored"; break;
    case MenuMode::threshold: closed = "threshold prompt closed"; break;
    default: return;
  }
  links_.showHelpBar(false);
  writeResponseLine(formatted("Site changed to %.4hx: %s", newSystemId, closed), settings().warnColour);
}

}  // namespace zembrix
