#pragma once
// The main window: owns the Gateway and the three pages, turns clicks, timers, host messages
// and tray events into Gateway calls, and keeps the login lock. No decision about handsets,
// stations or the host is made here.

#include <QDialog>
#include <QMargins>
#include <QPointer>
#include <QSystemTrayIcon>
#include <memory>

#include "app/shell_options.h"
#include "gateway/program_events.h"
#include "link/channel_setting.h"

class QComboBox;
class QPushButton;
class QTimer;
namespace Ui {
class TxfileDlg;
}

namespace txfile {

class CLogin;
class FrameWakeup;
class CTabDevDownload;
class CTabDevList;
class CTabDevTest;
class DialogLayout;
class Gateway;
class HostWindow;
class QtMessageBoxes;
class QtTimers;
class StationLine;

class CTxfileDlg final : public QDialog, private ChannelSettingView {
  Q_OBJECT

 public:
  enum class Page { kDeviceState, kTest, kDownload };

  // The program's exit status once the window has closed: 0, or this when start-up failed
  // in a way that ends the program (a port that cannot be opened).
  static constexpr int kStartUpFailed = 1;

  // From here on SIGTERM, SIGINT and SIGHUP end the program (end()).
  explicit CTxfileDlg(const ShellOptions& options, QWidget* parent = nullptr);
  ~CTxfileDlg() override;

  // Everything start-up does before the window is first shown, in its order.
  void startUp();
  // After show(): no control of ours keeps the focus, and the login window is in front.
  void settleAfterShow();

  void showPage(Page page);
  void hideToTray();
  void restoreFromTray();
  // 设置: the reminder about the station's channel-setting switch, then the core.
  void setChannel();
  // The host's login answer, as the Gateway reports it: acceptance unlocks; a refusal, while
  // locked, is said in the login window.
  void onLoginAnswer(bool accepted);
  // Ends the program without asking, saying why in the event log first ("ending: ..."): the
  // window closes and the Gateway shuts down. The path of signals, of the scripted operator and
  // of a failed start-up; a person's close (reject) asks first and comes here on 确定.
  void end(const EndReason& why);

  bool locked() const { return locked_; }
  bool ended() const { return ended_; }
  int exitStatus() const { return exitStatus_; }
  // Where the pages sit: the window's area less these margins, the stations' line included.
  QMargins pageMargins() const { return pageMargins_; }
  Page currentPage() const;

  Gateway& gateway() { return *gateway_; }
  CLogin* loginWindow() const { return login_; }
  CTabDevList* deviceStatePage() const { return deviceStatePage_; }
  CTabDevTest* testPage() const { return testPage_; }
  CTabDevDownload* downloadPage() const { return downloadPage_; }
  QPushButton* pageButton(Page page) const;
  QComboBox* stationCombo() const;
  QComboBox* channelCombo() const;
  StationLine* stationLine() const { return stationLine_; }

 signals:
  // The main window has closed and the Gateway has shut down: the program may end.
  void programEnded();

 public slots:
  void accept() override;  // Enter: nothing
  // Esc and the window manager's close: asks "确定退出无线点餐机管理程序吗？" (确定, 取消 the
  // default); 确定 ends the program.
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void wakeUi();
  void setSetButtonEnabled(bool enabled) override;
  void keepLoginInFront();
  // The station items' tooltips: what the link has counted for each station.
  void refreshStationTips();

  std::unique_ptr<Ui::TxfileDlg> ui_;
  DialogLayout* layout_ = nullptr;
  QMargins pageMargins_;
  std::unique_ptr<QtMessageBoxes> boxes_;
  std::unique_ptr<QtTimers> timers_;
  std::unique_ptr<HostWindow> hostWindow_;
  CTabDevList* deviceStatePage_ = nullptr;
  CTabDevTest* testPage_ = nullptr;
  CTabDevDownload* downloadPage_ = nullptr;
  QPointer<CLogin> login_;
  QSystemTrayIcon* tray_ = nullptr;
  bool locked_ = true;
  bool ended_ = false;
  bool askingToEnd_ = false;
  int exitStatus_ = 0;
  bool minimisedForTray_ = false;
  std::unique_ptr<FrameWakeup> frameWakeup_;
  QTimer* stationTipRefresh_ = nullptr;  // runs only while the station list is open
  StationLine* stationLine_ = nullptr;
  std::unique_ptr<Gateway> gateway_;  // last: goes first, before everything it refers to
};

}  // namespace txfile
