#include "lines/json_keys.h"

#include <cstring>
#include <vector>

#include "lines/colour.h"
#include "lines/json.h"

namespace mirelight {
namespace {

// Outputs whose layout alone passes this get their room reserved up front.
constexpr size_t kLargeLayout = size_t{1} << 20;

// Key highlighting, in place, over text that is appended to `out` piece by
// piece. A match runs from a double quote to the next one, with at least
// one character between, when a colon follows the second; otherwise the
// second quote is the next candidate. The codes of each piece's matches are
// put in by one backward pass that moves every byte once. When the closing
// quote of a candidate is still to come, the candidate's place is kept; if
// it turns out to open a match, the backward pass reaches back to it, so the
// bytes moved again are that match's, and matches do not overlap.
class KeyHighlighter {
 public:
  explicit KeyHighlighter(std::string& out) : out_(out) {}

  // Highlights out_ from `from` on, where the newest piece was appended.
  // A piece that is not the last must not end in a double quote.
  void highlight(size_t from, bool last);

 private:
  struct Match {
    size_t open;   // the opening quote
    size_t close;  // the closing quote, which a colon follows
  };

  // Kept between lines so that its storage is reused.
  static std::vector<Match>& matchesOfPiece() {
    thread_local std::vector<Match> matches;
    return matches;
  }
  void insertCodes(const std::vector<Match>& matches);

  std::string& out_;
  bool pending_ = false;        // a candidate quote whose partner is unseen
  size_t pendingAt_ = 0;        // where that quote stands in out_
  bool pendingFilled_ = false;  // some character follows it
};

void KeyHighlighter::highlight(size_t from, bool last) {
  constexpr size_t npos = std::string::npos;
  const std::string_view text = out_;
  const size_t end = text.size();
  std::vector<Match>& matches = matchesOfPiece();
  matches.clear();
  size_t quote = text.find('"', from);
  if (pending_) {
    if (quote == npos) {
      pendingFilled_ |= end > from;
      pending_ = !last;
      return;
    }
    pending_ = false;
    if ((pendingFilled_ || quote > from) && quote + 1 < end &&
        text[quote + 1] == ':') {
      matches.push_back({pendingAt_, quote});
      quote = text.find('"', quote + 2);
    }
  }
  while (quote != npos) {
    const size_t close = text.find('"', quote + 1);
    if (close == npos) {
      if (!last) {
        pending_ = true;
        pendingAt_ = quote;
        pendingFilled_ = end > quote + 1;
      }
      break;
    }
    if (close > quote + 1 && close + 1 < end && text[close + 1] == ':') {
      matches.push_back({quote, close});
      quote = text.find('"', close + 2);
    } else {
      quote = close;
    }
  }
  if (!matches.empty()) {
    insertCodes(matches);
  }
}

void KeyHighlighter::insertCodes(const std::vector<Match>& matches) {
  const size_t grow = matches.size() * (kCyan.size() + kReset.size());
  size_t source = out_.size();
  out_.resize(source + grow);
  char* const data = out_.data();
  size_t target = out_.size();
  auto move = [&](size_t from, size_t to) {
    target -= to - from;
    std::memmove(data + target, data + from, to - from);
  };
  auto put = [&](std::string_view code) {
    target -= code.size();
    std::memcpy(data + target, code.data(), code.size());
  };
  for (size_t i = matches.size(); i-- > 0;) {
    const Match& match = matches[i];
    move(match.close + 1, source);
    put(kReset);
    move(match.open, match.close + 1);
    put(kCyan);
    source = match.open;
  }
}

}  // namespace

void appendPlainText(std::string_view text, std::string& out) {
  out.append(text);
}

void appendHighlightedKeys(std::string_view text, std::string& out,
                           AppendText appendText) {
  const size_t from = out.size();
  appendText(text, out);
  KeyHighlighter(out).highlight(from, /*last=*/true);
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
  KeyHighlighter highlighter(out);
  buffer.clear();
  writeIndentedJSON(tree, buffer, [&](std::string& text, bool last) {
    const size_t from = out.size();
    appendText(text, out);
    text.clear();
    highlighter.highlight(from, last);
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
