#pragma once
// The area editor's command column, shown in the menu column in NG review (screen mode 2) and
// area setting (screen mode 3): what the camera views show (templates, live picture, recent NG
// pictures, OK/NG records), of which camera and detection, browsing, drawing and deleting
// regions, template deletion and adding, the NG-handling commands (re-check, skip this mold,
// accept as template) and saving the edited parameters with their operation records.
//
// The editor's own state (source, page, edited detection, per-camera changed marks, record
// browsing) lives here; the parameters, templates and ignore maps belong to the camera stations,
// the alarm to the cycle. Slot bodies that handle templates, NG and saving are in
// DrawROIWidgetCommands.cpp.

#include "core/Session.h"
#include "params/Limits.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

class QPushButton;

namespace mm {

class CameraStation;
class CammerWidget;
class ComboBox;
class CycleController;
class ImagePickForm;
class MainScreen;
class SignalState;

struct AreaEditorContext {
    MainScreen* screen = nullptr;
    CycleController* cycle = nullptr;
    const SignalState* signalState = nullptr;
    std::vector<CameraStation*> stations;
    ImagePickForm* chooser = nullptr;
};

class DrawROIWidget : public QWidget {
    Q_OBJECT
public:
    enum Source { NoSource = -1, Templates = 0, Live = 1, RecentNg = 2, OkRecords = 3, NgRecords = 4 };
    enum Mode { Closed = 0, NgReview = 2, AreaSetting = 3 };
    static constexpr int kItemHeight = 100;
    // A column too short for the items of a page at their full height shares its height out,
    // down to this height per item.
    static constexpr int kSmallestItemHeight = 40;
    static constexpr int kComboRowHeight = 81;

    explicit DrawROIWidget(QWidget* parent = nullptr);

    // The screen, cycle and stations the editor works on; the column works without them only as
    // a row of buttons.
    void attach(const AreaEditorContext& context);

    // The login checks: the ordinary one, and the one of a command with its own password switch.
    // By default the session decides (everything passes without a session).
    std::function<bool()> loginCheck;
    std::function<bool(ProtectedAction)> protectedCheck;

    // Entering either mode: working parameters from the saved ones, the edited detection, the
    // source (live picture in NG review, templates in area setting).
    void prepare(int mode);
    // The cycle cleared the alarm: NG review ends.
    void close();
    int mode() const { return m_mode; }

    int source() const { return m_source; }
    int page() const { return m_page; }
    int editedDetection() const { return m_edited; }
    bool cameraChanged(int camera) const;
    int recordCount() const { return m_recordCount; }
    int recordIndex() const { return m_recordIndex; }
    QString recordName() const { return m_recordName; }
    const QImage& recordPicture() const { return m_recordPicture; }
    int recentIndex() const { return m_recentIndex; }
    QString lastInfo() const { return m_lastInfo; }

    QPushButton* button(const QString& objectName) const;
    ComboBox* combo(const QString& objectName) const;
    // Object names of the column's items, top to bottom.
    static QStringList itemNames();
    // The items the page rules show for a source and situation.
    static QStringList visibleItems(int source, int page, bool ngReview, int cameraCount);
    // "成品" / "模腔" on the standard machine, "左成品" ... on the others (current language).
    static QString detectionName(int detection);
    // The texts of the detection combo and the chooser's detection buttons.
    static QStringList detectionComboTexts();

public slots:
    void SlotShowHide();
    void SlotReturn();
    void SlotChangeSource(int source);
    void SlotChangeCamera(int camera);
    void SlotChangeDetect(int detection);
    void SlotChangeOp();
    void SlotCopyArea();
    void SlotDrawHand();
    void SlotDrawRect();
    void SlotDrawCircle();
    void SlotDrawPloygn();
    void SlotDeleteROI();
    void SlotDeleteAllROI();
    void SlotTempLast();
    void SlotTempNext();
    void SlotTempList(int index);
    void SlotTempDeleteCur();
    void SlotTempDeleteAll();
    void SlotNoCheckCur();
    void SlotAddTemp();
    void SlotReCheck();
    void SlotHelp();
    void SlotAutoChange();
    void SlotTimerAutoC();
    void SlotChangePage();
    void SlotSaveData();
    void LoadPic();
    // "删除忽略点": every ignore point of the edited detection, after a question.
    void SlotDeleteIgnore();
    // "忽略警报点" (NG review): the alarm pixels of the current camera's NG become ignore points.
    void SlotIgnoreAlarm();
    QString GetTempTIme(int camera, int detection, int index);

signals:
    // The information line of the current camera's area-editing title.
    void recentNgImg(QString imgInfo);
    // The operator left area setting with "完成设定".
    void areaSettingLeft();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildColumn();
    void fitItems(const QStringList& names);
    QStringList shownItemNames() const;
    QPushButton* addButton(const QString& name, const QString& text, void (DrawROIWidget::*slot)());
    ComboBox* addCombo(const QString& name);
    void fillCombos();
    void setComboIndex(ComboBox* combo, int index);
    // Editor pieces.
    int cameraCount() const { return int(m_stations.size()); }
    int currentCamera() const;
    bool validCamera() const;
    CammerWidget* currentView() const;
    CameraStation* currentStation() const;
    void switchCamera(int camera);
    void showInfo(const QString& text);
    void showTemplate();
    void showRecentNg();
    void recordLine();
    void relabelBrowsing(bool templates);
    void setPolygonText(bool drawing);
    void resetWorkingFromSaved();
    void stepTemplate(int direction);
    void stepRecord(int direction);
    int recentCount() const;
    int adjustedDetection(int detection) const;
    bool passLogin();
    bool passProtected(ProtectedAction action);
    bool doorOpenedSinceAlarm() const;
    void hideChooser();
    void endDrawing();
    bool anyNgCamera() const;
    void focusFirstNgCamera();
    void prepareChangedCameras();
    bool saveCamera(int camera);
    void thermalHandOver();

    QPointer<MainScreen> m_screen;
    CycleController* m_cycle = nullptr;
    const SignalState* m_signals = nullptr;
    std::vector<CameraStation*> m_stations;
    QPointer<ImagePickForm> m_chooser;

    QPushButton* m_polygon = nullptr;
    QPushButton* m_previous = nullptr;
    QPushButton* m_next = nullptr;
    ComboBox* m_sourceCombo = nullptr;
    ComboBox* m_cameraCombo = nullptr;
    ComboBox* m_detectCombo = nullptr;

    int m_mode = Closed;
    int m_source = NoSource;
    int m_page = 0;
    int m_edited = 0;
    bool m_resetPending = false;
    bool m_hidden = false;
    bool m_notePending = true;
    std::array<bool, kMaxCameras> m_changed{};
    bool m_recordNg = false;
    int m_recordCount = 0;
    int m_recordIndex = 0;
    QString m_recordName;
    QImage m_recordPicture;
    int m_recentIndex = 0;
    QString m_lastInfo;
};

}  // namespace mm
