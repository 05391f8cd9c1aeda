/*
 * Loads Designer layouts from resources through a QUiLoader subclass that builds three of the
 * program's own control classes by class name and leaves every other class to Qt. LoadLayout opens
 * the file, builds the widgets and reports failures on standard error. LoadLayoutInto also fits
 * the result into a host with a margin-less layout and turns on Enter for its buttons.
 */
#include "ui/layout_loader.h"

#include <QFile>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

#include "ui/controls/button_gif_ui.h"
#include "ui/controls/file_tree_ui.h"
#include "ui/controls/label_ex_ui.h"

namespace salvora::ui {

CLayoutLoader::CLayoutLoader(QObject* parent) : QUiLoader(parent) {}

QWidget* CLayoutLoader::createWidget(const QString& className, QWidget* parent,
                                     const QString& name) {
  QWidget* widget = nullptr;
  if (className == QLatin1String("FileTree")) {
    widget = new CFileTreeUI(parent);
  } else if (className == QLatin1String("ButtonGif")) {
    widget = new CButtonGifUI(parent);
  } else if (className == QLatin1String("LabelEx")) {
    widget = new CLabelExUI(parent);
  } else {
    // Every other class name is passed to the base loader unchanged.
    return QUiLoader::createWidget(className, parent, name);
  }
  // FindControl looks controls up by object name, so a custom control without it could never be
  // found.
  widget->setObjectName(name);
  return widget;
}

QWidget* LoadLayout(const QString& name, QWidget* parent) {
  // The name "skin" opens ":/layouts/skin.ui".
  QFile file(QStringLiteral(":/layouts/%1.ui").arg(name));
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "salvora: the layout %s is missing\n", qPrintable(name));
    return nullptr;
  }
  // The loader is local; the widgets it builds are parented to `parent`, so with a null parent the
  // caller owns the result.
  CLayoutLoader loader;
  QWidget* widget = loader.load(&file, parent);
  if (widget == nullptr) {
    std::fprintf(stderr, "salvora: the layout %s could not be built: %s\n", qPrintable(name),
                 qPrintable(loader.errorString()));
  }
  return widget;
}

QWidget* LoadLayoutInto(const QString& name, QWidget* host) {
  QWidget* root = LoadLayout(name, host);
  if (root == nullptr) return nullptr;
  // The layout is created on host and fills it edge to edge with no margins or spacing.
  auto* layout = new QVBoxLayout(host);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(root);
  // Auto-default lets Enter press a focused button.
  for (QPushButton* button : root->findChildren<QPushButton*>()) button->setAutoDefault(true);
  return root;
}

}  // namespace salvora::ui
