#include "app/txfile_dlg.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <algorithm>

#include "app/dialog_layout.h"
#include "app/dialog_units.h"
#include "app/frame_wakeup.h"
#include "app/host_window.h"
#include "app/login_window.h"
#include "app/qt_message_boxes.h"
#include "app/qt_timers.h"
#include "app/tab_dev_download.h"
#include "app/tab_dev_list.h"
#include "app/tab_dev_test.h"
#include "app/window_stacking.h"
#include "download/download_controls.h"
#include "gateway/gateway.h"
#include "link/station_counters.h"
#include "protocol/handset_table.h"
#include "ui_txfile_dlg.h"

namespace txfile {
namespace {

bool isInputEvent(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::Shortcut:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      return true;
    default:
      return false;
  }
}

// The page rectangle of the layout's desktop: the window's area less these pixels.
constexpr QMargins kPageMarginPixels(14, 90, 14, 20);

}  // namespace

CTxfileDlg::CTxfileDlg(const ShellOptions& options, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowMaximizeButtonHint),
      ui_(new Ui::TxfileDlg) {
  ui_->setupUi(this);
  const DialogFont font = songtiDialogFont();
  layout_ = applyDialogUnits(this, font);
  pageMargins_ = font.originalPixels(kPageMarginPixels);

  boxes_ = std::make_unique<QtMessageBoxes>(options.showBoxes);
  timers_ = std::make_unique<QtTimers>([this](int id) {
    if (gateway_ && !ended_) gateway_->onTimer(id);
  });
  auto hostMessage = [this](const WindowDatagram& datagram) {
    if (gateway_ && !ended_) gateway_->onWindowDatagram(datagram);
  };
  hostWindow_ = std::make_unique<HostWindow>(options.hostHandle, options.socket, hostMessage);
  frameWakeup_ = std::make_unique<FrameWakeup>([this] {
    if (gateway_ && !ended_) gateway_->deliverFrames();
  });

  deviceStatePage_ = new CTabDevList(this);
  testPage_ = new CTabDevTest(this);
  downloadPage_ = new CTabDevDownload(this);
  // Each page fills the page rectangle and grows with the window.
  const QRect pageRect = QRect(QPoint(0, 0), layout_->baseSize()).marginsRemoved(pageMargins_);
  for (QWidget* page : {static_cast<QWidget*>(deviceStatePage_), static_cast<QWidget*>(testPage_),
                        static_cast<QWidget*>(downloadPage_)}) {
    page->hide();
    layout_->addControl(page, pageRect,
                        Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);
  }
  // At least as big as the pages need: on a font wider than the window's own, the window grows.
  // Settled before the window exists, so the platform is not asked to change it afterwards.
  layout_->activate();
  resize(minimumSize());

  tray_ = new QSystemTrayIcon(programIcon(), this);
  tray_->setToolTip(QStringLiteral("无线点餐机管理程序"));
  connect(tray_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick) restoreFromTray();
          });

  connect(ui_->deviceStateButton, &QPushButton::clicked, this,
          [this] { showPage(Page::kDeviceState); });
  connect(ui_->testButton, &QPushButton::clicked, this, [this] { showPage(Page::kTest); });
  connect(ui_->downloadButton, &QPushButton::clicked, this, [this] { showPage(Page::kDownload); });
  connect(ui_->hideButton, &QPushButton::clicked, this, &CTxfileDlg::hideToTray);
  connect(ui_->setChannelButton, &QPushButton::clicked, this, &CTxfileDlg::setChannel);

  GatewayOptions gatewayOptions{options.programDir, options.hostHandle, options.ownHandle,
                                options.watch};
  gateway_ =
      std::make_unique<Gateway>(std::move(gatewayOptions), *timers_, *boxes_, hostWindow_->poster(),
                                *deviceStatePage_, [this] { wakeUi(); });
  gateway_->setLoginAnswerHandler([this](bool accepted) { onLoginAnswer(accepted); });
  gateway_->channelSetting().setView(this);
  testPage_->attach(gateway_->testEngine(), *boxes_);
  gateway_->setDownloadView(downloadPage_);
  downloadPage_->setControls(&gateway_->downloadControls());

  stationTipRefresh_ = new QTimer(this);
  stationTipRefresh_->setInterval(1000);
  connect(stationTipRefresh_, &QTimer::timeout, this, &CTxfileDlg::refreshStationTips);

  qApp->installEventFilter(this);
}

CTxfileDlg::~CTxfileDlg() {
  qApp->removeEventFilter(this);
  boxes_->close();
  timers_->stopAll();
  gateway_.reset();
}

void CTxfileDlg::startUp() {
  setWindowIcon(programIcon());
  gateway_->prepareExchangeDirectory();

  login_ = new CLogin(this);
  connect(login_, &CLogin::loginRequested, this,
          [this](const QString& user, const QString& password) {
            gateway_->sendLoginRequest(user.toStdString(), password.toStdString());
          });
  connect(login_, &CLogin::cancelled, this, &CTxfileDlg::hideToTray);
  login_->showEmpty();
  locked_ = true;

  for (int i = 0; i < 8; ++i) ui_->channelCombo->insertItem(i, QString::number(i));
  ui_->channelCombo->setCurrentIndex(0);

  deviceStatePage_->show();
  deviceStatePage_->setUpDeviceList({resourceIcon(134), resourceIcon(135), resourceIcon(137)});

  gateway_->startHousekeeping();
  Gateway::StationStartup stations = gateway_->startStations();
  for (int k = 0; k < static_cast<int>(stations.comboItems.size()); ++k) {
    ui_->stationCombo->insertItem(
        k, QString::fromStdString(stations.comboItems[static_cast<size_t>(k)]));
  }
  ui_->stationCombo->setCurrentIndex(-1);
  refreshStationTips();
  // A port that failed to open ends the program once its box has been seen.
  if (stations.quit) boxes_->runWhenIdle([this] { endProgram(kStartUpFailed); });

  gateway_->loadHandsets();
  const std::vector<uint8_t> handsets = gateway_->handsets().numbersInListOrder();
  testPage_->fill(handsets);
  downloadPage_->fill(handsets);

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // Centred, but never with its caption above or left of the screen: a window taller
    // than the screen can still be moved and resized by its caption.
    const QRect screenArea = screen->availableGeometry();
    const QPoint centred = screenArea.center() - rect().center();
    move(std::max(centred.x(), screenArea.left()), std::max(centred.y(), screenArea.top()));
  }
}

void CTxfileDlg::settleAfterShow() {
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  if (login_ && login_->isVisible()) {
    bringToFront(login_);
    login_->activateWindow();
  }
}

void CTxfileDlg::showPage(Page page) {
  deviceStatePage_->setVisible(page == Page::kDeviceState);
  testPage_->setVisible(page == Page::kTest);
  downloadPage_->setVisible(page == Page::kDownload);
}

CTxfileDlg::Page CTxfileDlg::currentPage() const {
  if (testPage_->isVisibleTo(this)) return Page::kTest;
  if (downloadPage_->isVisibleTo(this)) return Page::kDownload;
  return Page::kDeviceState;
}

void CTxfileDlg::hideToTray() {
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_->show();
    hide();
  } else {
    // Without a tray a hidden window could never come back.
    minimisedForTray_ = true;
    showMinimized();
  }
}

void CTxfileDlg::restoreFromTray() {
  if (ended_) return;
  minimisedForTray_ = false;
  // Back as it was hidden: a maximised window comes back maximised.
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  bringToFront(this);
  activateWindow();
  if (login_) {
    login_->showEmpty();
    bringToFront(login_);
    login_->activateWindow();
  }
  locked_ = true;
}

void CTxfileDlg::setChannel() {
  if (ended_) return;
  const BoxRequest reminder{std::string(kBoxTitle), std::string(kChannelReminderText),
                            BoxIcon::kInformation};
  // The question runs its own loop: the program may have ended before it was answered.
  if (!boxes_->ask(reminder) || ended_) return;
  gateway_->channelSetting().set(ui_->stationCombo->currentText().toStdString(),
                                 ui_->channelCombo->currentIndex());
}

void CTxfileDlg::setSetButtonEnabled(bool enabled) {
  ui_->setChannelButton->setEnabled(enabled);
}

void CTxfileDlg::onLoginAnswer(bool accepted) {
  if (!accepted) {
    // Nothing else changes: the window stays with the fields as they were, the lock holds.
    if (login_ && locked_) login_->showRefusal();
    return;
  }
  if (login_) login_->hide();
  locked_ = false;
  // The keyboard goes on in the window the login has opened, with or without a window manager.
  if (isVisible() && !isMinimized()) activateWindow();
}

void CTxfileDlg::accept() {}

void CTxfileDlg::reject() {
  endProgram();
}

void CTxfileDlg::endProgram(int exitStatus) {
  if (ended_) return;
  ended_ = true;
  exitStatus_ = exitStatus;
  // Threads waiting for a box must not hold up the ports' shutdown.
  boxes_->close();
  timers_->stopAll();
  stationTipRefresh_->stop();
  delete login_;
  gateway_->shutdown();
  hide();
  tray_->hide();
  emit programEnded();
}

void CTxfileDlg::wakeUi() {
  frameWakeup_->wake();
}

void CTxfileDlg::refreshStationTips() {
  const int n = std::min(ui_->stationCombo->count(), gateway_->stationCount());
  for (int k = 0; k < n; ++k) {
    ui_->stationCombo->setItemData(
        k, QString::fromStdString(counterTip(gateway_->stationCounters(k))), Qt::ToolTipRole);
  }
}

bool CTxfileDlg::eventFilter(QObject* watched, QEvent* event) {
  // The station list's tooltips are kept fresh while it is open, and only then: an idle
  // program must not wake for figures nobody looks at.
  if (watched == ui_->stationCombo->view() && !ended_) {
    if (event->type() == QEvent::Show) {
      refreshStationTips();
      stationTipRefresh_->start();
    } else if (event->type() == QEvent::Hide) {
      stationTipRefresh_->stop();
    }
  }
  // The login lock: no input reaches our own controls or the pages until the host has accepted
  // a login. Esc still ends the program; the login window is a window of its own and stays usable.
  if (!locked_ || !watched->isWidgetType() || !isInputEvent(event->type())) return false;
  auto* widget = static_cast<QWidget*>(watched);
  if (widget != this && !isAncestorOf(widget)) return false;
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) return false;
  }
  if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
    keepLoginInFront();
  return true;
}

void CTxfileDlg::keepLoginInFront() {
  // A window manager raises the window that is clicked; the login window must not disappear
  // behind the window it unlocks.
  if (locked_ && login_ && login_->isVisible()) bringToFront(login_);
}

void CTxfileDlg::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) keepLoginInFront();
  if (event->type() == QEvent::WindowStateChange && minimisedForTray_ && !isMinimized())
    restoreFromTray();
}

void CTxfileDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

QPushButton* CTxfileDlg::pageButton(Page page) const {
  switch (page) {
    case Page::kDeviceState:
      return ui_->deviceStateButton;
    case Page::kTest:
      return ui_->testButton;
    case Page::kDownload:
      return ui_->downloadButton;
  }
  return nullptr;
}
QComboBox* CTxfileDlg::stationCombo() const {
  return ui_->stationCombo;
}
QComboBox* CTxfileDlg::channelCombo() const {
  return ui_->channelCombo;
}

}  // namespace txfile
