// Builds windows, pages and popups from the Qt Designer layouts compiled into the program
// (":/layouts/<name>.ui"). Controls are then found by object name, which is the program's
// control name. The program's own control types are created here when a layout names them:
// "FileTree" (CFileTreeUI), "ButtonGif" (CButtonGifUI) and "LabelEx" (CLabelExUI).
#pragma once

#include <QString>
#include <QUiLoader>
#include <QWidget>

namespace salvora::ui {

class CLayoutLoader : public QUiLoader {
 public:
  explicit CLayoutLoader(QObject* parent = nullptr);
  QWidget* createWidget(const QString& className, QWidget* parent = nullptr,
                        const QString& name = QString()) override;
};

// Loads the layout `name` (without ".ui") as a child of `parent`. Returns the new top widget,
// or null when the layout is missing or malformed (the window then has no controls; the
// reason goes to standard error).
QWidget* LoadLayout(const QString& name, QWidget* parent = nullptr);

// Loads the layout `name` as the only content of `host`, filling it edge to edge, and makes
// Enter press a focused button as Space does. Returns the layout's top widget, or null (see
// LoadLayout).
QWidget* LoadLayoutInto(const QString& name, QWidget* host);

// The control `name` of type T below `root`, or null.
template <class T = QWidget>
T* FindControl(QObject* root, const QString& name) {
  return root == nullptr ? nullptr : root->findChild<T*>(name);
}

}  // namespace salvora::ui
