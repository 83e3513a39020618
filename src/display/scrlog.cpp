#include "display/scrlog.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "display/rules.h"
#include "platform/common/screen_map.h"
#include "platform/common/settings.h"
#include "platform/pc/fatal.h"
#include "platform/pc/text_screen.h"

namespace zembrix {

namespace {

// Written one short of the screen width, like the rules.
constexpr int drawnWidth = 79;

std::unique_ptr<char[]> allocateLines(int rowCount) {
  return std::unique_ptr<char[]>(new (std::nothrow) char[static_cast<std::size_t>(rowCount) * scrlog::lineWidth]);
}

}  // namespace

void scrlog::checkSize(int rowCount, std::uint16_t firstRow) {
  if (rowCount < minRows || rowCount > maxRows) fatal("screenlog parms - bad maxrows");
  if (firstRow < 1 || rowCount + firstRow >= rowLimit) fatal("screenlog parms - bad first row");
}

scrlog::scrlog(int rowCount, std::uint16_t firstRow, NewestAtBottom newestAtBottom)
    : rowCount_(rowCount), firstRow_(firstRow), newestAtBottom_(std::move(newestAtBottom)) {
  checkSize(rowCount, firstRow);
  lines_ = allocateLines(rowCount);
  if (!lines_) fatal("alloc of scrlog buffer failed");
  std::fill_n(lines_.get(), static_cast<std::size_t>(rowCount) * lineWidth, ' ');
  drawRule();
  redraw();
}

scrlog::~scrlog() {
  blankRow(firstRow_ - 1);
  blankRow(firstRow_);
}

std::string_view scrlog::line(int index) const { return {lineAt(index), lineWidth}; }

bool scrlog::addLine(std::string_view text) {
  char fresh[lineWidth];
  std::size_t kept = std::min<std::size_t>(text.size(), lineWidth);
  std::memcpy(fresh, text.data(), kept);
  std::fill(fresh + kept, fresh + lineWidth, ' ');

  constexpr std::size_t compared = lineWidth - compareFrom;
  for (int i = 0; i < rowCount_; ++i) {
    if (std::memcmp(lineAt(i) + compareFrom, fresh + compareFrom, compared) == 0) return false;
  }
  std::memmove(lineAt(1), lineAt(0), static_cast<std::size_t>(rowCount_ - 1) * lineWidth);
  std::memcpy(lineAt(0), fresh, lineWidth);
  redraw();
  return true;
}

void scrlog::redraw() const {
  TextScreen& display = screen();
  display.setTextColour(static_cast<std::uint8_t>(settings().normalColour));
  bool reversed = newestAtBottom_ && newestAtBottom_();
  for (int i = 0; i < rowCount_; ++i) {
    int lineIndex = reversed ? rowCount_ - 1 - i : i;
    display.setTextPosition(firstRow_ + i, 1);
    display.writeChars(lineAt(lineIndex), drawnWidth);
  }
}

void scrlog::resize(int rowCount, std::uint16_t firstRow) {
  checkSize(rowCount, firstRow);
  std::unique_ptr<char[]> resized = allocateLines(rowCount);
  if (!resized) fatal("realloc of scrlog buffer failed");
  int keptRows = std::min(rowCount, rowCount_);
  std::memcpy(resized.get(), lines_.get(), static_cast<std::size_t>(keptRows) * lineWidth);
  std::fill(resized.get() + static_cast<std::size_t>(keptRows) * lineWidth,
            resized.get() + static_cast<std::size_t>(rowCount) * lineWidth, ' ');
  lines_ = std::move(resized);

  blankRow(firstRow_ - 1);
  blankRow(firstRow_);
  firstRow_ = firstRow;
  rowCount_ = rowCount;
  drawRule();
  redraw();
}

void scrlog::autosize(int channelCount) {
  int channels = std::max(channelCount, 0);
  // Counted without the 16-bit wrap, so an absurd count cannot come back round
  // to a small first row.
  int first = channels + layout::firstChannelRow + 1;
  int rows = layout::commandRuleRow - first;
  if (rows < minAutosizeRows) fatal("scrlog::autosize problem");
  if (first != firstRow_) resize(rows, static_cast<std::uint16_t>(first));
}

void scrlog::drawRule() const { drawTitledRule(firstRow_ - 1, layout::detailLogTitle); }

}  // namespace zembrix
