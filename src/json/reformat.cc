#include "json/reformat.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "json/key_codes.h"
#include "json/reader.h"
#include "json/writer.h"
#include "text/check.h"
#include "text/color.h"
#include "text/cpu.h"

#if MIRELIGHT_HAVE_SSE2
#include <emmintrin.h>
#endif

namespace mirelight {
namespace {

// Outputs whose layout alone passes this get their room reserved up front,
// so that the output buffer grows once rather than by doubling; a reserve
// rule, not one of trimming (the owner of the buffer trims it).
constexpr size_t kReserveWholeOutput = size_t{1} << 20;

// Asks for huge pages under the storage at [data, data + size), where the
// system offers them on request: a large output then costs a page fault
// for every 2 MiB it fills rather than for every 4 KiB. Only whole huge
// pages inside the storage are covered, so no memory outside it is touched;
// unused pages still cost nothing, and the advice changes no byte. On the
// bench's nested corpus (a 20 KB line that writes 200 MB with -j) the run
// takes 0.19x the CPU time of the same build without the advice (0.036 s
// against 0.200 s, nearly all of it page faults in system time; release,
// 15-core AMD EPYC with transparent huge pages on request, output to
// /dev/zero, medians of 15 pairs side by side).
void adviseHugePages(const char* data, size_t size) {
#if defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t last = (begin + size) & ~(kHugePage - 1);
  if (first < last) {
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
#else
  (void)data;
  (void)size;
#endif
}

// Calls `onQuote` with the position of every double quote in
// text[from, end), in order, a byte at a time: the reference for the SIMD
// form.
template <typename F>
void forEachQuotePortable(const char* text, size_t from, size_t end,
                          F& onQuote) {
  for (size_t i = from; i < end; ++i) {
    if (text[i] == '"') {
      onQuote(i);
    }
  }
}

#if MIRELIGHT_HAVE_SSE2

// As forEachQuotePortable, 16 bytes at a time with SSE2; the AVX2 level runs
// it too. The whole key search runs at 1.6x the portable form's speed on
// BM_ColorizeJSONKeysWrittenText and 1.8x on
// BM_ColorizeJSONKeysWrittenServiceText (medians of three interleaved runs
// side by side, 2-core x86-64 shared with other jobs; callgrind counts 2.1x
// fewer instructions on the second).
template <typename F>
void forEachQuoteSse2(const char* text, size_t from, size_t end, F& onQuote) {
  size_t i = from;
  const __m128i quote = _mm_set1_epi8('"');
  for (; i + 16 <= end; i += 16) {
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i)), quote)));
    while (mask != 0) {
      onQuote(i + __builtin_ctz(mask));
      mask &= mask - 1;
    }
  }
  forEachQuotePortable(text, i, end, onQuote);
}

#endif

// Calls `onQuote` with the position of every double quote in
// text[from, end), in order, by the form of the active implementation.
template <typename F>
void forEachQuote(const char* text, size_t from, size_t end, F&& onQuote) {
#if MIRELIGHT_HAVE_SSE2
  if (activeImplementation() >= Implementation::kSse2) {
    forEachQuoteSse2(text, from, end, onQuote);
    return;
  }
#endif
  forEachQuotePortable(text, from, end, onQuote);
}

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
  // Highlights in `out`, with the room for each piece's matches in
  // `matches`.
  KeyHighlighter(std::string& out, std::vector<KeyMatch>& matches)
      : out_(out), matches_(matches) {}

  // Highlights out_ from `from` on, where the newest piece was appended.
  // A piece that is not the last must not end in a double quote.
  void highlight(size_t from, bool last);

 private:
  static constexpr size_t kNone = std::string::npos;

  std::string& out_;
  std::vector<KeyMatch>& matches_;
  size_t candidate_ = kNone;  // a quote that may open a match
};

void KeyHighlighter::highlight(size_t from, bool last) {
  const char* const text = out_.data();
  const size_t end = out_.size();
  std::vector<KeyMatch>& matches = matches_;
  matches.clear();
  size_t candidate = candidate_;
  forEachQuote(text, from, end, [&](size_t quote) {
    if (candidate != kNone && quote > candidate + 1 && quote + 1 < end &&
        text[quote + 1] == ':') {
      matches.push_back({candidate, quote});
      candidate = kNone;
    } else {
      candidate = quote;
    }
  });
  size_t grow = 0;
  if (!matches.empty()) {
    out_.resize(end + matches.size() * (kCyan.size() + kReset.size()));
    grow = insertKeyCodes(out_.data(), end, out_.size(), matches);
  }
  candidate_ = last || candidate == kNone ? kNone : candidate + grow;
}

}  // namespace

void appendHighlightedKeys(std::string_view text, std::string& out,
                           JSONWorkspace& workspace) {
  MIRELIGHT_CHECK(!workspace.writing);
  workspace.usedSinceTrim = true;
  const size_t from = out.size();
  out.append(text);
  KeyHighlighter(out, workspace.searchedKeys).highlight(from, /*last=*/true);
}

bool appendColorizedJSON(std::string_view line, std::string& out,
                         JSONWorkspace& workspace, bool colorLevels,
                         std::string_view* inPlace) {
  JSONValue& tree = workspace.tree;
  if (!parseJSONValue(line, tree, workspace)) {
    return false;
  }
  if (tree.layoutSize() > kReserveWholeOutput) {
    // Room for the layout, every string escaped and every code inserted;
    // pages that stay unused cost no memory.
    out.reserve(out.size() + tree.layoutSize() + 16 * line.size());
    adviseHugePages(out.data() + out.size(), out.capacity() - out.size());
  }
  if (!tree.colonStart()) {
    // The writer colours the keys itself. A text written in one piece may
    // stay where it was written (writer.h): with no copy into `out`, a line
    // took 60 instructions less on the json corpus (-1.3 %; json_heavy
    // -0.8 %), and written with no sink to hand it to, 50 less again
    // (-1.2 %; json_heavy -0.5 %; callgrind, AMD EPYC, side by side).
    if (inPlace != nullptr && !tree.mayDriveTerminal()) {
      const std::string_view whole = writeWholeIndentedJSON(
          tree, workspace, /*colorKeys=*/true, colorLevels);
      if (!whole.empty()) {
        // Checked in every build, once a line: the text is the writer's
        // from the start of its storage, whose room holds a byte more.
        Scratch<char>& storage = workspace.writer.text;
        MIRELIGHT_ALWAYS_CHECK(whole.data() == storage.data.get() &&
                               whole.size() < storage.capacity);
        storage.data[whole.size()] = '\n';
        *inPlace = {storage.data.get(), whole.size() + 1};
        return true;
      }
    }
    writeIndentedJSON(
        tree, [&](std::string_view text, bool) { out.append(text); }, workspace,
        /*colorKeys=*/true, colorLevels);
  } else {
    // The written text is searched. Level codes hold no double quote or
    // colon and never come between a quote and a colon right after it, so
    // they change where no match begins or ends.
    // The search's matches are a part of the workspace that the writer
    // does not use.
    KeyHighlighter highlighter(out, workspace.searchedKeys);
    writeIndentedJSON(
        tree,
        [&](std::string_view text, bool last) {
          const size_t from = out.size();
          out.append(text);
          highlighter.highlight(from, last);
        },
        workspace, /*colorKeys=*/false, colorLevels);
  }
  return true;
}

std::string colorizeJSONKeys(std::string_view line) {
  JSONWorkspace workspace;
  std::string out;
  if (!appendColorizedJSON(line, out, workspace)) {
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
