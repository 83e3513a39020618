// The screens on rows 42 and 43 that take typed input: the ID prompt (to edit
// or to hold), the ID form (title, priority, colour of one record) and the
// scan-threshold prompt.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zembrix {

class TrunkSys;
struct designation;

enum class MenuMode : std::uint8_t {
  main = 0,
  editPrompt = 1,
  radio = 2,
  idForm = 3,
  holdPrompt = 4,
  slicer = 5,
  options = 6,
  quit = 7,
  threshold = 8,
};

enum class IdKind : std::uint8_t { group = 0, radio = 1, patch = 2 };

struct FormField {
  enum Type : std::uint8_t { hex = 0, dec = 1, text = 2, end = 3 };
  Type type = end;
  int width = 0;
  const char* label = "";
  void (*onEnter)() = nullptr;
  std::uint32_t value = 0;
  std::string source;
  int cursor = 0;
  std::uint16_t column = 0;
  std::string buffer;
};

void showPriorityHint();
void showColourHint();
void showRecordHint();
// A title is written to its file between commas and quotes.
bool isTitleCharacter(int key);

class IdScreens {
 public:
  struct Links {
    MenuMode& mode;
    std::function<TrunkSys*()> currentSystem;
    std::function<void(bool clearResponse)> showHelpBar;
  };

  explicit IdScreens(Links links);

  // With 'G'/'g', 'I'/'i' or 'P'/'p'; returns false for any other key.
  bool idPrompt(int key, std::string_view hint);
  void idPromptKey(int key);
  void editId(std::uint32_t id, IdKind kind);
  void formKey(int key);
  void thresholdPrompt();
  void thresholdKey(int key);
  // What accepting the threshold prompt and the form store, with the
  // confirmation on row 43 when `show`.
  void storeThreshold(unsigned number, bool show);
  void storeRecord(IdKind kind, std::uint32_t id, std::string_view title, std::uint16_t priority,
                   std::uint16_t colour, bool show);
  // The current system was replaced by a new site's: a prompt or the form
  // still open closes with a notice on row 43, as what it shows came from the
  // site that went.
  void systemReplaced(std::uint16_t newSystemId);

  bool holdPatch = false;  // the hold prompt's kind: patch, else group

 private:
  struct Entry {
    int column = 0;
    int width = 0;
    int typed = 0;
    std::string buffer;
  };

  void promptDigit(char c);
  void promptBackspace();
  void promptTake(bool refuseZero);
  void drawEntry(const Entry& entry, std::string_view text) const;
  designation* recordOf(std::uint32_t id, IdKind kind) const;
  // Radios of an extended-addressing site have 20-bit IDs: five hexadecimal
  // digits, or seven decimal ones.
  bool wideIds(IdKind kind) const;
  designation* formRecord() const;
  void openForm(const designation& record, IdKind kind);
  std::array<FormField, 6> fieldsOf(const designation& record, IdKind kind) const;
  void drawForm(std::string* composed);
  void formCharacter(int key);
  void formEditKey(int key);
  void completeField();
  void acceptForm();
  void drawFieldValue(const FormField& field) const;
  void takeThreshold();

  Links links_;
  IdKind kind_ = IdKind::group;
  Entry prompt_;
  Entry threshold_;
  std::array<FormField, 6> form_{};
  int current_ = 0;
  // The record is found again when the edit is stored: the system that held
  // it when the form opened may be gone by then.
  IdKind formKind_ = IdKind::group;
  std::uint32_t formId_ = 0;
};

}  // namespace zembrix
