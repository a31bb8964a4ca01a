// The engine's queue of input records: first in, first out, in a ring buffer
// that doubles when full and never shrinks, so that queuing allocates nothing
// once the buffer has reached a frame's worth of records. It holds at most
// kMaxRecords, so a queue that nobody drains (a game without an
// InputComponent) stays bounded. When it is full, cursor, movement and stick
// records are folded first (mouse and wheel movements add up, the newest
// position or stick value stands for the earlier ones), between the key,
// button and other gamepad records, then across them; only when nothing can
// be folded does the oldest record go. A record that can join the newest one
// does so at once, and a queue full of records that never fold is folded
// again only after a quarter of its worth has come, so a push costs the same
// however long the flood.
#pragma once

#include <cstddef>
#include <vector>

#include "ecs/components/input_event.hpp"
#include "error.hpp"
#include "input/record_folding.hpp"

namespace zunt {

class InputQueue {
  public:
    // Far above a frame's worth of window and gamepad records.
    static constexpr size_t kMaxRecords = 4096;

    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    size_t capacity() const { return buffer_.size(); }

    void push_back(const InputEvent& event) {
        if (size_ == kMaxRecords) {
            if (fold_into_newest(event)) {
                return;
            }
            make_room();
        }
        if (size_ == buffer_.size()) {
            grow();
        }
        buffer_[(head_ + size_) % buffer_.size()] = event;
        ++size_;
    }
    // The oldest record; the queue must not be empty.
    const InputEvent& front() const {
        if (size_ == 0) {
            fatal_stop("InputQueue::front on an empty queue");
        }
        return buffer_[head_];
    }
    void pop_front() {
        if (size_ == 0) {
            fatal_stop("InputQueue::pop_front on an empty queue");
        }
        head_ = (head_ + 1) % buffer_.size();
        --size_;
    }
    // Record i counted from the oldest; i must be below size().
    const InputEvent& operator[](size_t i) const {
        if (i >= size_) {
            fatal_stop("InputQueue index out of range");
        }
        return buffer_[(head_ + i) % buffer_.size()];
    }
    // Drops every record and keeps the buffer.
    void clear() {
        head_ = 0;
        size_ = 0;
    }
    // How many times a full queue was folded.
    size_t folds() const { return folding_.folds(); }

  private:
    InputEvent& at(size_t i) { return buffer_[(head_ + i) % buffer_.size()]; }

    bool fold_into_newest(const InputEvent& event) {
        const FoldKey key = fold_group(event);
        if (key.kept() || size_ == 0 || !(fold_group(at(size_ - 1)) == key)) {
            return false;
        }
        fold_into(at(size_ - 1), event);
        return true;
    }
    void make_room() {
        auto record = [this](size_t i) -> InputEvent& { return at(i); };
        size_ = folding_.make_room(size_, kMaxRecords, record, &fold_group, &fold_into);
        if (size_ == kMaxRecords) {
            pop_front();
        }
    }
    // Sticks fold per gamepad and axis, in groups 4 onwards.
    static FoldKey fold_group(const InputEvent& event) {
        switch (event.kind) {
            case InputEventKind::MouseDelta:
                return 0;
            case InputEventKind::MousePosition:
                return 1;
            case InputEventKind::MouseWheel:
                return event.sub_kind == static_cast<uint8_t>(MouseWheelUnit::Lines) ? 2 : 3;
            case InputEventKind::Gamepad:
                if (event.sub_kind == static_cast<uint8_t>(GamepadEventKind::Axis)) {
                    return FoldKey(4 + event.code, event.gamepad.id);
                }
                return kKeptRecord;
            default:
                return kKeptRecord;
        }
    }
    static void fold_into(InputEvent& first, const InputEvent& later) {
        if (later.kind == InputEventKind::MousePosition || later.kind == InputEventKind::Gamepad) {
            first = later;
        } else if (later.kind == InputEventKind::MouseWheel &&
                   later.sub_kind == static_cast<uint8_t>(MouseWheelUnit::Pixels)) {
            first.f64.x += later.f64.x;
            first.f64.y += later.f64.y;
        } else {
            first.f32.x += later.f32.x;
            first.f32.y += later.f32.y;
        }
    }

    void grow() {
        std::vector<InputEvent> bigger(buffer_.empty() ? 64 : buffer_.size() * 2);
        for (size_t i = 0; i < size_; ++i) {
            bigger[i] = buffer_[(head_ + i) % buffer_.size()];
        }
        buffer_ = std::move(bigger);
        head_ = 0;
    }

    std::vector<InputEvent> buffer_;
    size_t head_ = 0;  // index of the oldest record
    size_t size_ = 0;
    FullQueueFolding folding_;
};

}  // namespace zunt
