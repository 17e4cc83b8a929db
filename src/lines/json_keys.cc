#include "lines/json_keys.h"

#include "lines/colour.h"
#include "lines/json.h"

namespace mirelight {
namespace {

// Outputs whose layout alone passes this get their room reserved up front.
constexpr size_t kLargeLayout = size_t{1} << 20;

// Key highlighting over text that arrives in pieces. A match runs from a
// double quote to the next one, with at least one character between, when a
// colon follows the second; otherwise the second quote is the next
// candidate. While the closing quote of a candidate is still to come, the
// text after the candidate is already appended, and the cyan code is
// inserted before the candidate's quote once the match is known: the moved
// tail is that match, and matches do not overlap, so the moves stay linear.
class KeyHighlighter {
 public:
  KeyHighlighter(std::string& out, AppendText appendText)
      : out_(out), appendText_(appendText) {}

  // Highlights a prefix of `text` and returns its length: all of `text`
  // when `last` is set, otherwise everything but a double quote at its very
  // end, which waits for the byte after it.
  size_t feed(std::string_view text, bool last);

 private:
  void emit(std::string_view text) {
    if (!text.empty()) {
      appendText_(text, out_);
    }
  }
  void closeMatch() {
    out_.push_back('"');
    out_.append(kReset);
    out_.push_back(':');
  }

  std::string& out_;
  const AppendText appendText_;
  bool pending_ = false;        // a candidate quote whose partner is unseen
  size_t pendingAt_ = 0;        // where that quote stands in out_
  bool pendingFilled_ = false;  // some character follows it
};

size_t KeyHighlighter::feed(std::string_view text, bool last) {
  constexpr size_t npos = std::string_view::npos;
  const size_t n = text.size();
  size_t pos = 0;
  size_t quote = text.find('"');
  if (pending_) {
    if (quote == npos || (quote + 1 == n && !last)) {
      const size_t stop = quote == npos ? n : quote;
      emit(text.substr(0, stop));
      pendingFilled_ |= stop > 0;
      pending_ = pending_ && !last;
      return stop;
    }
    emit(text.substr(0, quote));
    pendingFilled_ |= quote > 0;
    pending_ = false;
    if (pendingFilled_ && quote + 1 < n && text[quote + 1] == ':') {
      out_.insert(pendingAt_, kCyan);
      closeMatch();
      pos = quote + 2;
      quote = text.find('"', pos);
    } else {
      pos = quote;
    }
  }
  for (;;) {
    if (quote == npos) {
      emit(text.substr(pos));
      return n;
    }
    const size_t close = text.find('"', quote + 1);
    if (close == npos && last) {
      emit(text.substr(pos));
      return n;
    }
    if (close == npos || (close + 1 == n && !last)) {
      const size_t stop = close == npos ? n : close;
      emit(text.substr(pos, quote - pos));
      out_.push_back('"');
      pending_ = true;
      pendingAt_ = out_.size() - 1;
      pendingFilled_ = stop > quote + 1;
      emit(text.substr(quote + 1, stop - quote - 1));
      return stop;
    }
    if (close > quote + 1 && close + 1 < n && text[close + 1] == ':') {
      emit(text.substr(pos, quote - pos));
      out_.append(kCyan);
      out_.push_back('"');
      emit(text.substr(quote + 1, close - quote - 1));
      closeMatch();
      pos = close + 2;
      quote = text.find('"', pos);
    } else {
      quote = close;
    }
  }
}

}  // namespace

void appendPlainText(std::string_view text, std::string& out) {
  out.append(text);
}

void appendHighlightedKeys(std::string_view text, std::string& out,
                           AppendText appendText) {
  KeyHighlighter(out, appendText).feed(text, /*last=*/true);
}

bool appendColorizedJSON(std::string_view line, std::string& out,
                         AppendText appendText) {
  thread_local JSONValue tree;
  thread_local std::string buffer;
  if (!parseJSONValue(line, tree)) {
    tree.trimStorage();
    return false;
  }
  if (tree.layoutSize() > kLargeLayout) {
    // Room for the layout, every string escaped and every code inserted;
    // pages that stay unused cost no memory.
    out.reserve(out.size() + tree.layoutSize() + 16 * line.size());
  }
  KeyHighlighter highlighter(out, appendText);
  buffer.clear();
  writeIndentedJSON(tree, buffer, [&](std::string& text, bool last) {
    text.erase(0, highlighter.feed(text, last));
  });
  tree.trimStorage();
  if (buffer.capacity() > kLargeLayout) {
    std::string().swap(buffer);
  }
  return true;
}

std::string colorizeJSONKeys(std::string_view line) {
  std::string out;
  if (!appendColorizedJSON(line, out)) {
    return std::string(line);
  }
  return out;
}

std::string highlightKey(std::string_view match) {
  std::string out(kCyan);
  out.append(match.substr(0, match.size() - 1));
  out.append(kReset);
  out.push_back(':');
  return out;
}

}  // namespace mirelight
