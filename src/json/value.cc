#include "json/value.h"

namespace mirelight {
namespace {

constexpr size_t kLargeStorage = size_t{1} << 20;

}  // namespace

const JSONValue::Node* JSONValue::firstChild(const Node& node) const {
  if ((node.kind != Kind::kArray && node.kind != Kind::kObject) ||
      node.items.size == 0) {
    return nullptr;
  }
  return &nodes_[node.items.offset];
}

const JSONValue::Node* JSONValue::nextSibling(const Node& node) const {
  return node.next == kNoNode ? nullptr : &nodes_[node.next];
}

void JSONValue::trimStorage() {
  if (nodes_.capacity() * sizeof(Node) > kLargeStorage) {
    std::vector<Node>().swap(nodes_);
  }
  if (text_.capacity() > kLargeStorage) {
    std::string().swap(text_);
  }
}

}  // namespace mirelight
