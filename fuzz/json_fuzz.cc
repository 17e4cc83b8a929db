// Fuzzes the JSON reader and writer. For every line the reader accepts, the
// written text must be well-formed UTF-8 with no control byte but the line
// feeds of the layout, no space at a line end and no line feed at the end;
// reading it again must give the same tree, and writing that tree the same
// text; and the reader and writer must agree with the plain model of their
// rules in support/json_model.h. Every implementation of the fast paths
// reads and writes the same. The first read and write of each input use one
// workspace kept for every input, as the reader task keeps one for every
// line; the others use fresh ones, so what an input leaves in the kept one
// would show as a difference.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "lines/workspace.h"
#include "support/implementations.h"
#include "support/json_model.h"
#include "text/cpu.h"

namespace {

using mirelight::JSONValue;
using mirelight::JSONWorkspace;

JSONWorkspace& keptWorkspace() {
  static JSONWorkspace workspace;
  return workspace;
}

// The written text of `tree`, written with `workspace`.
std::string writeWith(const JSONValue& tree, JSONWorkspace& workspace) {
  std::string text;
  mirelight::writeIndentedJSON(
      tree, [&](std::string_view piece, bool) { text.append(piece); },
      workspace);
  return text;
}

[[noreturn]] void fail(const char* what) {
  fprintf(stderr, "json_fuzz: %s\n", what);
  abort();
}

bool wellFormedUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto b = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
    const size_t left = s.size() - i;
    const auto cont = [&](size_t k) {
      return k < left && (b(k) & 0xC0) == 0x80;
    };
    size_t n = 0;
    if (b(0) < 0x80) {
      n = 1;
    } else if (b(0) >= 0xC2 && b(0) <= 0xDF) {
      n = cont(1) ? 2 : 0;
    } else if (b(0) >= 0xE0 && b(0) <= 0xEF) {
      n = cont(1) && cont(2) && !(b(0) == 0xE0 && b(1) < 0xA0) &&
                  !(b(0) == 0xED && b(1) >= 0xA0)
              ? 3
              : 0;
    } else if (b(0) >= 0xF0 && b(0) <= 0xF4) {
      n = cont(1) && cont(2) && cont(3) && !(b(0) == 0xF0 && b(1) < 0x90) &&
                  !(b(0) == 0xF4 && b(1) >= 0x90)
              ? 4
              : 0;
    }
    if (n == 0) {
      return false;
    }
    i += n;
  }
  return true;
}

void checkWrittenText(std::string_view text) {
  if (text.empty()) {
    fail("empty text");
  }
  if (!wellFormedUtf8(text)) {
    fail("written text is not well-formed UTF-8");
  }
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (c < 0x20 && c != '\n') {
      fail("raw control byte in the written text");
    }
    if (c == '\n' && (i == 0 || text[i - 1] == ' ')) {
      fail("space at line end");
    }
  }
  if (text.back() == '\n' || text.back() == ' ') {
    fail("text ends in a break");
  }
}

// The same kinds, numbers (bit for bit, so -0 differs from 0), strings, keys
// and children in the same order. Walks both trees side by side with an
// explicit stack: they may be 10000 levels deep.
bool sameTree(const JSONValue& a, const JSONValue& b) {
  std::vector<std::pair<const JSONValue::Node*, const JSONValue::Node*>> todo;
  todo.emplace_back(&a.root(), &b.root());
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    if (x->kind != y->kind) {
      return false;
    }
    switch (x->kind) {
      case JSONValue::Kind::kNumber:
        if (const double nx = a.number(*x), ny = b.number(*y);
            std::memcmp(&nx, &ny, sizeof(double)) != 0) {
          return false;
        }
        break;
      case JSONValue::Kind::kString:
        if (a.string(*x) != b.string(*y)) {
          return false;
        }
        break;
      case JSONValue::Kind::kArray:
      case JSONValue::Kind::kObject: {
        const JSONValue::Node* cx = a.firstChild(*x);
        const JSONValue::Node* cy = b.firstChild(*y);
        for (; cx != nullptr && cy != nullptr;
             cx = a.nextSibling(*cx), cy = b.nextSibling(*cy)) {
          if (x->kind == JSONValue::Kind::kObject && a.key(*cx) != b.key(*cy)) {
            return false;
          }
          todo.emplace_back(cx, cy);
        }
        if (cx != nullptr || cy != nullptr) {
          return false;
        }
        break;
      }
      default:
        break;
    }
  }
  return true;
}

// Member keys ascend by their unsigned bytes, each key once.
void checkMemberOrder(const JSONValue& tree) {
  std::vector<const JSONValue::Node*> todo = {&tree.root()};
  while (!todo.empty()) {
    const JSONValue::Node* node = todo.back();
    todo.pop_back();
    const JSONValue::Node* prev = nullptr;
    for (const JSONValue::Node* c = tree.firstChild(*node); c != nullptr;
         c = tree.nextSibling(*c)) {
      if (node->kind == JSONValue::Kind::kObject && prev != nullptr &&
          !(tree.key(*prev) < tree.key(*c))) {
        fail("member keys not in ascending order");
      }
      prev = c;
      todo.push_back(c);
    }
  }
}

// Every implementation but the active one, which the checks above ran,
// reads `line` as `tree` (or as no JSON when it is null) and writes `text`.
void checkOtherImplementations(std::string_view line, const JSONValue* tree,
                               std::string_view text) {
  const mirelight::Implementation checked = mirelight::activeImplementation();
  mirelight::forEachImplementation([&](mirelight::Implementation impl) {
    if (impl == checked) {
      return;
    }
    const std::optional<JSONValue> other = mirelight::parseJSONValue(line);
    if (other.has_value() != (tree != nullptr)) {
      fail("the implementations disagree on whether the line is JSON");
    }
    if (other && !sameTree(*tree, *other)) {
      fail("the implementations read other trees");
    }
    if (other && mirelight::writeIndentedJSON(*other) != text) {
      fail("the implementations write other text");
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(bytes), size);
  JSONWorkspace& workspace = keptWorkspace();
  // As after every line of a run.
  workspace.trim(mirelight::LineWorkspace::kKeptSize);
  std::optional<JSONValue> tree(std::in_place);
  if (!mirelight::parseJSONValue(line, *tree, workspace)) {
    tree.reset();
  }
  const std::optional<mirelight::model::Tree> model =
      mirelight::model::read(line);
  if (tree.has_value() != model.has_value()) {
    fail("the reader and the model disagree on whether the line is JSON");
  }
  if (!tree) {
    checkOtherImplementations(line, nullptr, "");
    return 0;
  }
  checkMemberOrder(*tree);
  const std::string text = writeWith(*tree, workspace);
  if (text != mirelight::model::write(*model)) {
    fail("the written text differs from the model's");
  }
  checkWrittenText(text);

  const std::optional<JSONValue> again = mirelight::parseJSONValue(text);
  if (!again) {
    fail("the written text does not read back");
  }
  if (!sameTree(*tree, *again)) {
    fail("the written text reads as another tree");
  }
  if (mirelight::writeIndentedJSON(*again) != text) {
    fail("writing the tree read back gives other text");
  }
  checkOtherImplementations(line, &*tree, text);
  return 0;
}
