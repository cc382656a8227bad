// Key tables of the toolkit's windows: one table per window type maps each
// key to the member that handles it, so every key of a window is found in
// one place.
#pragma once

#include <span>

#include "reader/tui/keys.h"

namespace quib {

template <typename T>
struct KeyBinding {
    KeyCode key;
    void (T::*action)();
};

// Runs the binding of key, if the table has one; says whether it did.
template <typename T>
bool dispatchKey(T& target, std::span<const KeyBinding<T>> table, KeyCode key) {
    for (const KeyBinding<T>& binding : table) {
        if (binding.key == key) {
            (target.*binding.action)();
            return true;
        }
    }
    return false;
}

}  // namespace quib
