#pragma once
// Decoder output as events: decoders push records, the glue (CLI, wasm
// exports) drains them after each block or period.

#include <cstddef>
#include <utility>
#include <vector>

namespace kvn::dsp {

template <class T>
class EventQueue {
public:
  explicit EventQueue(std::size_t capacity = 64) { items_.reserve(capacity); }
  void push(T item) { items_.push_back(std::move(item)); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  // Hands every pending event to `sink` in order, then forgets them.
  template <class F>
  void drain(F&& sink) {
    for (auto& e : items_) sink(std::move(e));
    items_.clear();
  }

private:
  std::vector<T> items_;
};

}  // namespace kvn::dsp
