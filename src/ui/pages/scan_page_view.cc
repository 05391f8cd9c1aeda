#include "ui/pages/scan_page_view.h"

#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include "core/category_id.h"
#include "scan/scan_observer.h"
#include "ui/controls/button_gif_ui.h"
#include "ui/language_apply.h"
#include "ui/layout_loader.h"
#include "ui/pages/scan_vrt_wnd.h"

namespace salvora::ui {
namespace {

struct CategoryNode {
  CategoryId id;
  const char* text;
  const char* icon;
};

// The tree's two groups and their categories, in the order they are shown.
constexpr CategoryNode kMediaNodes[] = {
    {CategoryId::CameraRoll, "Camera Roll", "cat_camera_roll"},
    {CategoryId::PhotoStream, "Photo Stream", "cat_photo_stream"},
    {CategoryId::AppPhotos, "App Photos", "cat_app_photos"},
    {CategoryId::AppVideos, "App Videos", "cat_app_videos"},
};
constexpr CategoryNode kRecordNodes[] = {
    {CategoryId::Messages, "Messages", "cat_messages"},
    {CategoryId::MessageAttachments, "Messages Attachments", "cat_message_attachments"},
    {CategoryId::Contacts, "Contacts", "cat_contacts"},
    {CategoryId::CallHistory, "Call History", "cat_call_history"},
    {CategoryId::Notes, "Notes", "cat_notes"},
    {CategoryId::WhatsApp, "WhatsApp", "cat_whatsapp"},
    {CategoryId::WhatsAppAttachments, "WhatsApp Attachments", "cat_whatsapp_attachments"},
};

QIcon Image(const char* name) {
  return QIcon(QStringLiteral(":/images/%1.svg").arg(QLatin1String(name)));
}

}  // namespace

CScanPageView::CScanPageView(QWidget* host, CScanVrtWnd& logic) : QObject(host), logic_(logic) {
  root_ = LoadLayoutInto(QStringLiteral("PageScan"), host);
  if (root_ == nullptr) return;

  scanType_ = FindControl<QLabel>(root_, QStringLiteral("LblScanType"));
  waitDesc_ = FindControl<QLabel>(root_, QStringLiteral("LblWaitDesc"));
  remark_ = FindControl<QLabel>(root_, QStringLiteral("LblRemark"));
  percent_ = FindControl<QLabel>(root_, QStringLiteral("LblPercent"));
  progress_ = FindControl<QProgressBar>(root_, QStringLiteral("ProgressScan"));
  pause_ = FindControl<QPushButton>(root_, QStringLiteral("BtnScanPause"));
  stop_ = FindControl<QPushButton>(root_, QStringLiteral("BtnScanStop"));
  home_ = FindControl<QPushButton>(root_, QStringLiteral("BtnHome"));
  animation_ = FindControl<CButtonGifUI>(root_, QStringLiteral("BtnGifScanning"));
  tree_ = FindControl<QTreeWidget>(root_, QStringLiteral("NodeTree"));

  if (tree_ != nullptr) {
    tree_->ensurePolished();  // row heights come from the style sheet
    tree_->setColumnCount(2);
    tree_->setHeaderHidden(true);
    tree_->header()->setStretchLastSection(false);
    tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tree_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    auto addGroup = [&](const QString& text, const char* icon, const auto& nodes) {
      auto* group = new QTreeWidgetItem(tree_, QStringList{text});
      group->setIcon(0, Image(icon));
      for (const CategoryNode& node : nodes) {
        auto* item = new QTreeWidgetItem(group, QStringList{QString::fromLatin1(node.text)});
        item->setIcon(0, Image(node.icon));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        nodes_[static_cast<size_t>(node.id)] = item;
      }
      group->setExpanded(true);
    };
    addGroup(QStringLiteral("Photos & Videos"), "group_media", kMediaNodes);
    addGroup(QStringLiteral("Messages & Call logs"), "group_records", kRecordNodes);
  }

  if (pause_ != nullptr) connect(pause_, &QPushButton::clicked, &logic_, &CScanVrtWnd::TogglePause);
  if (stop_ != nullptr) {
    connect(stop_, &QPushButton::clicked, &logic_, &CScanVrtWnd::StopWithQuestion);
  }
  if (home_ != nullptr) connect(home_, &QPushButton::clicked, &logic_, &CScanVrtWnd::Home);
  connect(&logic_, &CScanVrtWnd::stateChanged, this, &CScanPageView::Refresh);
  connect(&logic_, &CScanVrtWnd::countsChanged, this, &CScanPageView::RefreshCounts);
  progressTimer_.setInterval(100);
  connect(&progressTimer_, &QTimer::timeout, this, [this] {
    RefreshProgress();
    RefreshCounts();
  });
  ApplyTexts();
}

void CScanPageView::ApplyTexts() {
  if (root_ == nullptr) return;
  ApplyLanguageSection(root_, "PageScan");
  Refresh();
}

void CScanPageView::Refresh() {
  if (root_ == nullptr) return;
  using State = CScanVrtWnd::State;
  const State state = logic_.state();
  const bool running = state == State::kScanning || state == State::kPaused;
  const bool device = logic_.Source() == ScanSourceDevice;
  if (scanType_ != nullptr) {
    SetControlText(scanType_, MessageText(device ? "MSG0503" : "MSG0501"));
  }
  if (waitDesc_ != nullptr) {
    SetControlText(waitDesc_, running ? LanguageText("PageScan", "LblWaitDesc")
                                      : MessageText(device ? "MSG0504" : "MSG0502"));
  }
  if (remark_ != nullptr) remark_->setVisible(state == State::kFinished);
  if (pause_ != nullptr) {
    pause_->setVisible(running);
    SetControlText(pause_, MessageText(state == State::kPaused ? "MSG0506" : "MSG0507"));
  }
  if (stop_ != nullptr) stop_->setVisible(running);
  if (home_ != nullptr) home_->setVisible(!running);
  if (animation_ != nullptr) {
    if (state == State::kScanning) {
      animation_->StartAnimation();
    } else {
      animation_->StopAnimation();
    }
  }
  if (running) {
    progressTimer_.start();
  } else {
    progressTimer_.stop();
  }
  RefreshProgress();
  RefreshCounts();
}

void CScanPageView::RefreshProgress() {
  const int percent = logic_.state() == CScanVrtWnd::State::kFinished ? 100 : logic_.ShownPercent();
  if (progress_ != nullptr) progress_->setValue(percent);
  if (percent_ != nullptr) SetControlText(percent_, QStringLiteral("%1%").arg(percent));
}

void CScanPageView::RefreshCounts() {
  for (size_t i = 1; i < 12; ++i) {
    QTreeWidgetItem* item = nodes_[i];
    if (item == nullptr) continue;
    item->setText(1, QString::number(logic_.Count(static_cast<CategoryId>(i))));
  }
}

}  // namespace salvora::ui
