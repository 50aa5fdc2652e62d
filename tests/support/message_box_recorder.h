// Records every message box instead of showing it, and answers OK. While a box is "shown",
// `duringBox` runs, standing in for what the nested loop of a real box would deliver.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/message_box.h"

struct RecordedBox {
    HWND owner;
    std::wstring text;
    std::wstring caption;
    UINT type;
};

class MessageBoxRecorder {
public:
    MessageBoxRecorder()
        : m_scope(
              [this](HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
                  boxes.push_back({owner, text, caption, type});
                  if (duringBox) {
                      duringBox(boxes.back());
                  }
                  return answer;
              }) {}

    std::vector<std::wstring> Texts() const {
        std::vector<std::wstring> texts;
        for (const auto& box : boxes) {
            texts.push_back(box.text);
        }
        return texts;
    }

    std::vector<RecordedBox> boxes;
    std::function<void(const RecordedBox&)> duringBox;
    /// What every box answers: OK, or Yes or No for a question.
    int answer = IDOK;

private:
    MessageBoxHandlerScope m_scope;
};
