// IUiDialogs for the page tests: records every question and answers from queues the test
// fills. A question without a queued answer is answered with a cancel and counted in
// `unscripted`, so a test that forgot an answer ends instead of looping.
#pragma once

#include <QString>

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/ui_dialogs.h"

namespace salvora::ui::testing {

class ScriptedDialogs : public IUiDialogs {
 public:
  enum class Ask { kBox, kPassword, kFolder, kUrl };
  struct Call {
    Ask ask;
    MessageBoxKind kind = MessageBoxKind::kError;  // kBox
    QString caption;                               // kBox
    QString text;                                  // kBox: the text; kFolder: the title; kUrl
    int width = 0;
    int height = 0;
    int mode = -1;  // kPassword
  };

  // --- answers ---
  std::deque<int> boxAnswers;
  std::deque<std::pair<int, std::u16string>> passwordAnswers;
  std::deque<std::optional<std::filesystem::path>> folderAnswers;

  // --- what was asked ---
  std::vector<Call> calls;
  int unscripted = 0;

  void AnswerPassword(int code, std::u16string password = {}) {
    passwordAnswers.emplace_back(code, std::move(password));
  }
  [[nodiscard]] int Count(Ask ask) const {
    int count = 0;
    for (const Call& call : calls) count += call.ask == ask ? 1 : 0;
    return count;
  }
  // The calls of one kind, in order.
  [[nodiscard]] std::vector<Call> Of(Ask ask) const {
    std::vector<Call> of;
    for (const Call& call : calls) {
      if (call.ask == ask) of.push_back(call);
    }
    return of;
  }
  void Clear() {
    calls.clear();
    unscripted = 0;
  }

  int ShowMessageBox(MessageBoxKind kind, const QString& caption, const QString& text, int width,
                     int height) override {
    calls.push_back(Call{Ask::kBox, kind, caption, text, width, height, -1});
    if (boxAnswers.empty()) {
      ++unscripted;
      return kCloseCancel;
    }
    const int answer = boxAnswers.front();
    boxAnswers.pop_front();
    return answer;
  }

  int AskPassword(int mode, int width, int height, std::u16string& password) override {
    calls.push_back(Call{Ask::kPassword, {}, {}, {}, width, height, mode});
    if (passwordAnswers.empty()) {
      ++unscripted;
      return kCloseCancel;
    }
    auto [code, text] = std::move(passwordAnswers.front());
    passwordAnswers.pop_front();
    if (code == kCloseOk) password = std::move(text);
    return code;
  }

  std::optional<std::filesystem::path> ChooseFolder(const QString& title) override {
    calls.push_back(Call{Ask::kFolder, {}, {}, title, 0, 0, -1});
    if (folderAnswers.empty()) {
      ++unscripted;
      return std::nullopt;
    }
    std::optional<std::filesystem::path> answer = std::move(folderAnswers.front());
    folderAnswers.pop_front();
    return answer;
  }

  void OpenUrl(const QString& url) override {
    calls.push_back(Call{Ask::kUrl, {}, {}, url, 0, 0, -1});
  }
};

}  // namespace salvora::ui::testing
