#include "json/writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "json/key_codes.h"
#include "json/output_size.h"
#include "json/written_text.h"
#include "text/check.h"
#include "text/color.h"
#include "text/levels.h"

namespace mirelight {
namespace {

constexpr size_t kSinkChunk = size_t{64} << 10;

// The first byte from `p` on that stopsWriterCopy (written_text.h): an
// ASCII byte that the writer escapes, or the lead byte of U+2028 and
// U+2029; `end` if there is none. Only keys are written through here (the
// reader keeps strings as they are written), and keys are short, so this
// loop is as fast as a scan of 16 bytes at a time with SSE2: that ran at
// 1.00x to 1.02x its speed on BM_WriteLogLine, on the line of
// BM_AppendColorizedJSONServiceLine and on lines of the json and json_heavy
// corpora (2-core x86-64, side by side).
const char* skipPlainWrittenBytes(const char* p, const char* end) {
  while (p != end && !stopsWriterCopy(static_cast<unsigned char>(*p))) {
    ++p;
  }
  return p;
}

// The cyan code and the quote before a coloured key's text, and the quote,
// the reset code and ": " after it, each in eight bytes.
using KeyBytes = std::array<char, 8>;
constexpr KeyBytes kColorKeyOpen = [] {
  KeyBytes bytes{};
  static_assert(kCyan.size() + 1 <= bytes.size());
  std::copy(kCyan.begin(), kCyan.end(), bytes.begin());
  bytes[kCyan.size()] = '"';
  return bytes;
}();
constexpr KeyBytes kColorKeyClose = [] {
  KeyBytes bytes{};
  static_assert(1 + kReset.size() + kKeySeparator.size() <= bytes.size());
  bytes[0] = '"';
  std::copy(kReset.begin(), kReset.end(), bytes.begin() + 1);
  std::copy(kKeySeparator.begin(), kKeySeparator.end(),
            bytes.begin() + 1 + kReset.size());
  return bytes;
}();
// The text's copy leaves room for a store of eight after it.
static_assert(kCopyTextOverrun >= kColorKeyClose.size());

// A line feed and the indentation of levels up to 40, to copy from in
// blocks.
constexpr size_t kIndentLevels = 40;
constexpr auto kIndent = [] {
  std::array<char, copyBlocksSize(1 + 2 * kIndentLevels)> indent{};
  indent[0] = '\n';
  for (size_t i = 1; i < indent.size(); ++i) {
    indent[i] = ' ';
  }
  return indent;
}();

// For a coloured key at depths 1 to kMemberStartLevels: the comma, the line
// feed and indentation before it, the cyan code and the quote, in a slot of
// 32 bytes each, to copy in one piece.
constexpr size_t kMemberStartSlot = 32;
constexpr size_t memberStartSize(size_t depth) {
  return 2 + 2 * depth + kCyan.size() + 1;
}
constexpr size_t kMemberStartLevels = (kMemberStartSlot - kCyan.size() - 3) / 2;
constexpr auto kMemberStarts = [] {
  std::array<std::array<char, kMemberStartSlot>, kMemberStartLevels + 1>
      starts{};
  for (size_t depth = 1; depth <= kMemberStartLevels; ++depth) {
    auto& start = starts[depth];
    start[0] = ',';
    start[1] = '\n';
    for (size_t i = 0; i < 2 * depth; ++i) {
      start[2 + i] = ' ';
    }
    std::copy(kCyan.begin(), kCyan.end(), start.begin() + 2 + 2 * depth);
    start[2 + 2 * depth + kCyan.size()] = '"';
  }
  return starts;
}();
static_assert(memberStartSize(kMemberStartLevels) <= kMemberStartSlot);

// Writes text into the workspace's text buffer: reserve() room, write
// through the pointer within it, then commit() the end. The text begins at
// the start of the buffer, whose room it keeps for the next line.
class TextWriter {
 public:
  explicit TextWriter(Scratch<char>& storage)
      : storage_(storage),
        begin_(storage.data.get()),
        p_(begin_),
        end_(begin_ + storage.capacity) {}

  // Room for `n` bytes at the end of the text, which it returns; the room
  // moves when it grows, and the text with it.
  char* reserve(size_t n) {
    if (static_cast<size_t>(end_ - p_) < n) {
      grow(n);
    }
    return p_;
  }
  // The text ends at `end`, which lies in the room. Checked in every build:
  // what was written lies in the room (once a token or a piece).
  void commit(char* end) {
    MIRELIGHT_ALWAYS_CHECK(end >= begin_ && end <= end_);
    p_ = end;
  }
  void append(std::string_view text) {
    char* p = reserve(text.size());
    std::memcpy(p, text.data(), text.size());
    p_ = p + text.size();
  }
  std::string_view text() const { return {begin_, size()}; }
  char* data() const { return begin_; }
  size_t size() const { return static_cast<size_t>(p_ - begin_); }
  // The bytes from the start of the text to the end of the room.
  size_t capacity() const { return static_cast<size_t>(end_ - begin_); }
  void clear() { p_ = begin_; }
  // Drops the text after its first `size` bytes.
  void truncate(size_t size) {
    MIRELIGHT_CHECK(size <= this->size());
    p_ = begin_ + size;
  }

 private:
  void grow(size_t n) {
    const size_t used = size();
    const size_t wanted =
        std::max({used + n, 2 * storage_.capacity, size_t{4096}});
    Scratch<char> larger;
    larger.reserve(wanted);
    if (used != 0) {
      std::memcpy(larger.data.get(), begin_, used);
    }
    storage_ = std::move(larger);
    begin_ = storage_.data.get();
    p_ = begin_ + used;
    end_ = begin_ + wanted;
  }

  Scratch<char>& storage_;
  char* begin_;
  char* p_;
  char* end_;
};

// Writes `text`, well-formed UTF-8, as a string: in quotes, escaped.
void writeString(std::string_view text, TextWriter& writer) {
  const char* s = text.data();
  const char* const end = s + text.size();
  // No byte takes more than kMaxWrittenChar.
  const size_t room = kMaxWrittenChar * text.size() + kQuotes;
  char* p = writer.reserve(room);
  char* const limit = p + room;
  *p++ = '"';
  for (;;) {
    const char* run = s;
    s = skipPlainWrittenBytes(s, end);
    MIRELIGHT_CHECK(p + (s - run) <= limit);
    std::memcpy(p, run, s - run);
    p += s - run;
    if (s == end) {
      break;
    }
    MIRELIGHT_CHECK(p + kMaxWrittenChar <= limit);
    // The text is well-formed, so the lead byte starts a three-byte
    // character.
    if (static_cast<unsigned char>(*s) != kLineSeparatorLead) {
      p = putWrittenChar(static_cast<unsigned char>(*s++), p);
    } else if (isLineSeparator(s)) {
      p = putWrittenChar(s[2] == '\xA8' ? 0x2028 : 0x2029, p);
      s += 3;
    } else {
      *p++ = *s++;
    }
  }
  MIRELIGHT_CHECK(p + 1 <= limit);
  *p++ = '"';
  writer.commit(p);
}

// Puts the key codes into the string written at [start, writer.size()),
// from its opening quote to its closing one, whose quotes inside are \"
// escapes; `key` tells that ": " follows. The key pattern's matches in the
// whole text are found by walking its quotes: a quote opens a candidate, and
// the next quote closes a match when it is not the very next byte and a
// colon follows it; otherwise it is the next candidate. Where no string
// begins with a colon, a string's opening quote never closes a match, so
// each string can be walked alone. `matches` is room for the matches, kept
// from call to call.
void colorQuotedString(size_t start, bool key, TextWriter& writer,
                       std::vector<KeyMatch>& matches) {
  matches.clear();
  const std::string_view text = writer.text();
  const size_t end = text.size();
  size_t candidate = std::string::npos;
  for (size_t q = start; q < end; ++q) {
    if (text[q] != '"') {
      continue;
    }
    const bool colonAfter = q + 1 < end ? text[q + 1] == ':' : key;
    if (candidate != std::string::npos && q > candidate + 1 && colonAfter) {
      matches.push_back({candidate, q});
      candidate = std::string::npos;
    } else {
      candidate = q;
    }
  }
  if (matches.empty()) {
    return;
  }
  const size_t grow = matches.size() * kKeyCodes;
  writer.reserve(grow);
  char* const data = writer.data();
  insertKeyCodes(data, end, writer.capacity(), matches);
  writer.commit(data + end + grow);
}

// Where the writer puts level colours: the level words of the tree's text
// storage, which the reader found (JSONValue::levelWords). As the storage
// holds no word byte next to a string's or a key's text but that text's
// own, the words inside a text that the writer copies are the level words
// of that text as written.
class LevelWords {
 public:
  explicit LevelWords(std::span<const LevelWord> words)
      : first_(words.data()), last_(words.data() + words.size()) {}

  size_t count() const { return static_cast<size_t>(last_ - first_); }

  // Writes the storage bytes [offset, offset + size) at `p`, which has room
  // up to `limit`, with their words coloured and returns the end: at most
  // size + kLevelCodes * maxLevelWords(size) bytes, and the overrun of
  // copyText after them.
  char* write(const char* storage, size_t offset, size_t size, char* p,
              const char* limit) const {
    const size_t end = offset + size;
    const LevelWord* word = std::lower_bound(
        first_, last_, offset,
        [](const LevelWord& w, size_t at) { return w.start < at; });
    for (; word != last_ && word->start < end; ++word) {
      MIRELIGHT_CHECK(word->start + word->length <= end &&
                      word->color.size() + kReset.size() <= kLevelCodes);
      MIRELIGHT_CHECK(p + copyTextSize(word->start - offset) <= limit);
      copyText(p, storage + offset, word->start - offset);
      p += word->start - offset;
      MIRELIGHT_CHECK(p + word->color.size() + copyTextSize(word->length) <=
                      limit);
      std::memcpy(p, word->color.data(), word->color.size());
      p += word->color.size();
      copyText(p, storage + word->start, word->length);
      p += word->length;
      MIRELIGHT_CHECK(p + kReset.size() <= limit);
      std::memcpy(p, kReset.data(), kReset.size());
      p += kReset.size();
      offset = word->start + word->length;
    }
    MIRELIGHT_CHECK(p + copyTextSize(end - offset) <= limit);
    copyText(p, storage + offset, end - offset);
    return p + (end - offset);
  }

 private:
  // The words, in the tree.
  const LevelWord* first_;
  const LevelWord* last_;
};

// Writes a key that holds a character the writer escapes, escaped, with the
// key colours and the level colours of its written text if asked.
void writeEscapedKey(std::string_view key, bool colorKeys, bool colorLevels,
                     TextWriter& writer, JSONWorkspace::Writer& scratch) {
  const size_t start = writer.size();
  writeString(key, writer);
  if (colorKeys) {
    colorQuotedString(start, /*key=*/true, writer, scratch.keyMatches);
  }
  if (colorLevels) {
    std::string& written = scratch.escapedKey;
    std::string& colored = scratch.coloredKey;
    written.assign(writer.text().substr(start));
    colored.clear();
    appendHighlightedLevels(written, colored);
    writer.truncate(start);
    writer.append(colored);
  }
  writer.append(kKeySeparator);
}

using WriteFrame = JSONWorkspace::Writer::Frame;

// What TreeWriter is asked to do.
struct WriteOptions {
  bool colorKeys;
  bool colorLevels;
  // The level words, when colorLevels is set and there are any.
  const LevelWords* levels;
};

// Writes one tree, a token at a time, with the rest of the workspace's
// writer storage in `scratch`. With kWhole the writer already has room for
// all of it, `whole` bytes, and it goes to the sink in one piece; otherwise
// room is made for each token and the text goes out in pieces of about
// kSinkChunk. With kColorKeys it puts the key colours (options.colorKeys):
// one form for each took 46 instructions a line less on the json corpus
// than a test of the option at each key (-0.9 %; json_heavy -0.6 %;
// callgrind, AMD EPYC, side by side). It and its helpers are inline, so
// that the object is a local of its caller and the write position stays in
// a register.
template <bool kWhole, bool kColorKeys>
class TreeWriter {
 public:
  using Kind = JSONValue::Kind;
  using Node = JSONValue::Node;

  TreeWriter(const JSONValue& tree, JSONTextSink sink,
             const WriteOptions& options, TextWriter& writer, size_t whole,
             JSONWorkspace::Writer& scratch)
      : tree_(tree),
        sink_(sink),
        options_(options),
        writer_(writer),
        scratch_(scratch),
        // No more containers are open at once than there are nodes.
        frames_(scratch.open.reserve(std::min(tree.nodeCount(), kMaxJSONDepth) +
                                     1)),
        top_(frames_),
        storage_(tree.storage()),
        p_(writer.reserve(0)),
        limit_(kWhole ? whole : 0) {}

  // Writes the tree: each value in turn, and after each the closing
  // brackets of the containers it ends. With kWhole returns the text, which
  // the sink has not seen; otherwise hands the last piece to the sink.
  __attribute__((always_inline)) std::string_view write() {
    const Node* node = &tree_.root();
    for (;;) {
      node = value(*node);
      if (node == nullptr) {
        node = afterValue();
        if (node == nullptr) {
          writer_.commit(p_);
          if constexpr (kWhole) {
            return writer_.text();
          }
          sink_(writer_.text(), /*last=*/true);
          return {};
        }
      }
    }
  }

 private:
  // Writes `node`: a scalar whole, or a container's opening bracket and the
  // key of its first member. Returns the first element or member, or
  // nullptr when the value is written.
  __attribute__((always_inline)) const Node* value(const Node& node) {
    // Most values are strings: one compare before the table of the others.
    if (node.kind == Kind::kString) {
      string(node);
      return nullptr;
    }
    switch (node.kind) {
      case Kind::kNull:
        literal(kNullText);
        return nullptr;
      case Kind::kFalse:
        literal(kFalseText);
        return nullptr;
      case Kind::kTrue:
        literal(kTrueText);
        return nullptr;
      case Kind::kNumber:
        number(node);
        return nullptr;
      case Kind::kString:
        string(node);
        return nullptr;
      case Kind::kArray:
      case Kind::kObject:
        break;
    }
    const bool object = node.kind == Kind::kObject;
    const Node* const child = tree_.firstChild(node);
    makeRoom(kBrackets);
    checkRoom(kBrackets);
    if (child == nullptr) {
      std::memcpy(p_, object ? "{}" : "[]", kBrackets);
      p_ += kBrackets;
      return nullptr;
    }
    *p_++ = object ? '{' : '[';
    MIRELIGHT_CHECK(depth() < scratch_.open.capacity);
    *top_++ = {child, object};
    newLine(depth(), /*comma=*/false);
    if (object) {
      member(*child);
    }
    return child;
  }

  // After a value: writes the comma before its next sibling and returns
  // that, or closes the containers that it ends; nullptr after the last.
  __attribute__((always_inline)) const Node* afterValue() {
    while (top_ != frames_) {
      WriteFrame& frame = top_[-1];
      const Node* const next = tree_.nextSibling(*frame.current);
      if (next != nullptr) {
        frame.current = next;
        if (kColorKeys && frame.object) {
          memberAfterComma(*next);
          return next;
        }
        newLine(depth(), /*comma=*/true);
        if (frame.object) {
          member(*next);
        }
        return next;
      }
      const bool object = frame.object;
      --top_;
      // The room of the line feed ends one byte or more after it.
      newLine(depth(), /*comma=*/false);
      checkRoom(1);
      *p_++ = object ? '}' : ']';
    }
    return nullptr;
  }

  // The containers open.
  __attribute__((always_inline)) size_t depth() const {
    return static_cast<size_t>(top_ - frames_);
  }

  // The `n` bytes at p_ lie in the room.
  __attribute__((always_inline)) void checkRoom(size_t n) const {
    MIRELIGHT_CHECK(static_cast<size_t>(p_ - writer_.data()) + n <= limit_);
  }

  // Room for `n` bytes at p_.
  __attribute__((always_inline)) void makeRoom(size_t n) {
    if constexpr (!kWhole) {
      writer_.commit(p_);
      p_ = writer_.reserve(n);
      limit_ = writer_.size() + n;
    }
  }

  // Writes the text of a string or key from the storage; `words` when a
  // level word begins in it.
  __attribute__((always_inline)) void putText(JSONValue::Span span,
                                              bool words) {
    // The text lies in the storage, which has kReadableAfter readable bytes
    // after it for the copies.
    MIRELIGHT_CHECK(span.offset + size_t{span.size} <= storage_.size());
    if (words && options_.levels != nullptr) {
      p_ = options_.levels->write(storage_.data(), span.offset, span.size, p_,
                                  writer_.data() + limit_);
      return;
    }
    checkRoom(copyTextSize(span.size));
    copyText(p_, storage_.data() + span.offset, span.size);
    p_ += span.size;
  }

  // A comma if asked, a line feed and indentation; hands a full buffer to
  // the sink.
  __attribute__((always_inline)) void newLine(size_t depth, bool comma) {
    makeRoom(newLineRoom(depth));
    checkRoom(1);
    *p_ = ',';
    p_ += comma;
    if (depth <= kIndentLevels) {
      // copyBlocks, with the first block copied before the loop's test, as
      // a line feed is at least one byte: 17 instructions a line less on
      // the json corpus (-0.4 %; json_heavy -0.5 %; callgrind, AMD EPYC,
      // side by side).
      checkRoom(copyBlocksSize(1 + 2 * depth));
      std::memcpy(p_, kIndent.data(), kCopyBlock);
      for (size_t i = kCopyBlock; i < 1 + 2 * depth; i += kCopyBlock) {
        std::memcpy(p_ + i, kIndent.data() + i, kCopyBlock);
      }
    } else {
      checkRoom(1 + 2 * depth);
      *p_ = '\n';
      std::memset(p_ + 1, ' ', 2 * depth);
    }
    p_ += 1 + 2 * depth;
    if constexpr (!kWhole) {
      if (static_cast<size_t>(p_ - writer_.data()) >= kSinkChunk) {
        handOverPiece();
      }
    }
  }

  // Hands the text written so far to the sink and starts the next piece at
  // the start of the emptied text; what is left of the room moves with it.
  __attribute__((always_inline)) void handOverPiece() {
    limit_ -= static_cast<size_t>(p_ - writer_.data());
    writer_.commit(p_);
    sink_(writer_.text(), /*last=*/false);
    writer_.clear();
    p_ = writer_.reserve(0);
    // The emptied text's room is at least kSinkChunk.
    MIRELIGHT_CHECK(limit_ <= writer_.capacity());
  }

  // The comma and line feed before a member that is not its object's
  // first, and its coloured key: a member at the depths of logs takes the
  // start of its line and of its key in one copy of kMemberStarts, which
  // took 49 instructions a line less on the json corpus than the line feed
  // and the key's codes apart (-1.1 %; json_heavy -0.8 %; callgrind, AMD
  // EPYC, side by side). The copy's bytes past them lie in the room, which
  // the rest of the line and kWriteOverrun fill.
  __attribute__((always_inline)) void memberAfterComma(const Node& node) {
    const size_t level = depth();
    if constexpr (kWhole) {
      if (level <= kMemberStartLevels && node.key.size != 0 &&
          !(node.flags & JSONValue::kKeyEscaped)) {
        checkRoom(kMemberStartSlot);
        std::memcpy(p_, kMemberStarts[level].data(), kMemberStartSlot);
        p_ += memberStartSize(level);
        coloredKeyRest(node);
        return;
      }
    }
    newLine(level, /*comma=*/true);
    member(node);
  }

  // A member's key, with its colours and ": ".
  __attribute__((always_inline)) void member(const Node& node) {
    if (node.flags & JSONValue::kKeyEscaped) {
      // Rare: the key is escaped here, and walked for its quotes.
      writer_.commit(p_);
      writeEscapedKey(tree_.key(node), options_.colorKeys, options_.colorLevels,
                      writer_, scratch_);
      p_ = writer_.reserve(0);
      return;
    }
    makeRoom(textRoom(node.key.size));
    const bool hasWord = (node.flags & JSONValue::kKeyHasLevelWord) != 0;
    if (kColorKeys && node.key.size != 0) {
      // Each of the codes and quotes around the text in one store of
      // eight: 57 instructions a line less on the json corpus than a store
      // for each (-1.1 %; json_heavy -0.9 %; callgrind, AMD EPYC, side by
      // side). The bytes past them lie in the room, and what follows
      // overwrites them.
      checkRoom(kColorKeyOpen.size());
      std::memcpy(p_, kColorKeyOpen.data(), kColorKeyOpen.size());
      p_ += kCyan.size() + 1;
      coloredKeyRest(node);
      return;
    }
    checkRoom(1);
    *p_++ = '"';
    putText(node.key, hasWord);
    checkRoom(1);
    *p_++ = '"';
    put(kKeySeparator);
  }

  // A coloured key's text, after its cyan code and quote, and the quote,
  // reset code and ": " after it.
  __attribute__((always_inline)) void coloredKeyRest(const Node& node) {
    putText(node.key, (node.flags & JSONValue::kKeyHasLevelWord) != 0);
    checkRoom(kColorKeyClose.size());
    std::memcpy(p_, kColorKeyClose.data(), kColorKeyClose.size());
    p_ += 1 + kReset.size() + kKeySeparator.size();
  }

  // The bytes of `text`, for which there is room.
  __attribute__((always_inline)) void put(std::string_view text) {
    checkRoom(text.size());
    std::memcpy(p_, text.data(), text.size());
    p_ += text.size();
  }

  __attribute__((always_inline)) void literal(std::string_view text) {
    makeRoom(text.size());
    put(text);
  }

  __attribute__((always_inline)) void number(const Node& node) {
    MIRELIGHT_CHECK(node.text.offset + size_t{node.text.size} <=
                    storage_.size());
    makeRoom(copyTextSize(node.text.size));
    checkRoom(copyTextSize(node.text.size));
    copyText(p_, storage_.data() + node.text.offset, node.text.size);
    p_ += node.text.size;
  }

  // A string, with the key colours of the quotes inside it.
  __attribute__((always_inline)) void string(const Node& node) {
    makeRoom(textRoom(node.text.size));
    const char* const start = p_;
    checkRoom(1);
    *p_++ = '"';
    putText(node.text, (node.flags & JSONValue::kStringHasLevelWord) != 0);
    checkRoom(1);
    *p_++ = '"';
    if (kColorKeys && (node.flags & JSONValue::kStringHasQuote) != 0) {
      writer_.commit(p_);
      colorQuotedString(static_cast<size_t>(start - writer_.data()),
                        /*key=*/false, writer_, scratch_.keyMatches);
      p_ = writer_.reserve(0);
    }
  }

  const JSONValue& tree_;
  const JSONTextSink sink_;
  const WriteOptions options_;
  TextWriter& writer_;
  JSONWorkspace::Writer& scratch_;
  // The containers open at the point being written: frames_ up to top_.
  WriteFrame* const frames_;
  WriteFrame* top_;
  const std::string_view storage_;
  // Where the next byte is written.
  char* p_;
  // For the checks: where the room that p_ writes in ends, counted from the
  // start of the writer's text, which may move.
  size_t limit_;
};

// TreeWriter<kWhole, options.colorKeys> writing `tree`.
template <bool kWhole>
std::string_view writeTree(const JSONValue& tree, JSONTextSink sink,
                           const WriteOptions& options, TextWriter& writer,
                           size_t whole, JSONWorkspace::Writer& scratch) {
  if (options.colorKeys) {
    return TreeWriter<kWhole, true>(tree, sink, options, writer, whole, scratch)
        .write();
  }
  return TreeWriter<kWhole, false>(tree, sink, options, writer, whole, scratch)
      .write();
}

// Outputs up to this size are written in one piece into room made once;
// larger ones in pieces of about kSinkChunk, so that the text buffer stays
// at about this size.
constexpr size_t kWholeOutput = size_t{512} << 10;

// Holds `workspace` for one write and marks it used. In the checked build a
// second call with the workspace before the write ends, as from a sink that
// writes again, ends the process instead of moving the text buffer under
// the piece that the sink holds.
class WriteClaim {
 public:
  explicit WriteClaim(JSONWorkspace& workspace) : workspace_(workspace) {
    MIRELIGHT_CHECK(!workspace.writing);
    workspace.usedSinceTrim = true;
#if MIRELIGHT_CHECKED
    workspace.writing = true;
#endif
  }
  ~WriteClaim() {
#if MIRELIGHT_CHECKED
    workspace_.writing = false;
#endif
  }
  WriteClaim(const WriteClaim&) = delete;
  WriteClaim& operator=(const WriteClaim&) = delete;

 private:
  [[maybe_unused]] JSONWorkspace& workspace_;
};

// Writes `tree` with `sink` for its pieces; or, when `sink` is null and the
// text is not written in pieces, returns it, which no sink has seen, and
// otherwise writes nothing and returns an empty text.
std::string_view write(const JSONValue& tree, const JSONTextSink* sink,
                       JSONWorkspace& workspace, bool colorKeys,
                       bool colorLevels) {
  const WriteClaim claim(workspace);
  JSONWorkspace::Writer& scratch = workspace.writer;
  const LevelWords words(tree.levelWords());
  WriteOptions options{colorKeys, colorLevels, nullptr};
  size_t codes = 0;
  if (colorLevels && words.count() != 0) {
    options.levels = &words;
    codes = kLevelCodes * words.count();
  }
  TextWriter writer(scratch.text);
  const size_t bound = tree.layoutSize() + tree.tokenSize() + codes;
  // The sink of a whole text, which it does not call.
  auto noSink = [](std::string_view, bool) {};
  if (bound <= kWholeOutput) {
    // The copies may write past the last byte.
    const size_t whole = bound + kWriteOverrun;
    writer.reserve(whole);
    const std::string_view text =
        writeTree<true>(tree, sink != nullptr ? *sink : JSONTextSink(noSink),
                        options, writer, whole, scratch);
    if (sink == nullptr) {
      return text;
    }
    (*sink)(text, /*last=*/true);
  } else if (sink != nullptr) {
    writeTree<false>(tree, *sink, options, writer, 0, scratch);
  }
  return {};
}

}  // namespace

void writeIndentedJSON(const JSONValue& tree, JSONTextSink sink,
                       JSONWorkspace& workspace, bool colorKeys,
                       bool colorLevels) {
  write(tree, &sink, workspace, colorKeys && !tree.colonStart(), colorLevels);
}

std::string_view writeWholeIndentedJSON(const JSONValue& tree,
                                        JSONWorkspace& workspace,
                                        bool colorKeys, bool colorLevels) {
  return write(tree, nullptr, workspace, colorKeys && !tree.colonStart(),
               colorLevels);
}

std::string writeIndentedJSON(const JSONValue& tree) {
  JSONWorkspace workspace;
  std::string out;
  auto append = [&](std::string_view text, bool) { out.append(text); };
  const JSONTextSink sink(append);
  write(tree, &sink, workspace, /*colorKeys=*/false, /*colorLevels=*/false);
  return out;
}

}  // namespace mirelight
