/*
 * Fills and lays out the floating parameter panel of a camera view's selected region. Static
 * tables give each function's slider ranges and captions, the part and step button texts and the
 * mode text. showState copies a State, applies those tables to the controls while blocking their
 * signals, then calls layoutItems to set geometry for the move mode. place lays out again from
 * that last stored state, then positions the panel against a region, so it reflects whatever
 * showState set before it.
 */
#include "ui/RegionParamPanel.h"

#include "params/DetectParams.h"
#include "regions/ROIInterface.h"
#include "text/TextTable.h"
#include "ui/CameraReportForm_Model.h"
#include "ui/ColorButton.h"
#include "ui/ComboBox.h"
#include "ui/StyleSheets.h"

#include <QLabel>
#include <QSlider>

#include <algorithm>

namespace mm {

namespace {

// Makes a shown range; a default SliderRange stays hidden, with range 0..0 and an empty caption.
RegionParamPanel::SliderRange range(int lo, int hi, const char* label) {
    RegionParamPanel::SliderRange s;
    s.shown = true;
    s.minimum = lo;
    s.maximum = hi;
    s.label = tz(label);
    return s;
}

// Rows of the panel: the function row, the sliders 50 pixels apart, the move row.
constexpr int kRowHeight = 60;
// Sliders start 10 pixels below the 60-high function row and step by 50 with 45-high rows, leaving
// 5 pixels between them.
constexpr int kSliderTop = 70;
constexpr int kSliderPitch = 50;
constexpr int kSliderHeight = 45;
constexpr int kMoveHeight = 75;

}  // namespace

RegionParamPanel::SliderRange RegionParamPanel::sliderRange(int function, bool secondPage, int k) {
    static const char* const reserved = " 保    留 ";
    switch (function) {
    case FunctionSpot:
        if (k == 0) return range(0, 255, secondPage ? "最大灰度" : "最小灰度");
        return k == 1 ? range(0, 99999, "最小面积") : range(0, 99999, "最大面积");
    case FunctionIgnoreArea: return range(0, 255, reserved);
    case FunctionTarget:
        if (k == 0) return range(1, 100, "最少匹配");
        return k == 1 ? range(1, 32, reserved) : range(1, 100, reserved);
    case FunctionBlackArea:
        // The black and white area functions have no slider 0, and similarity has only slider 1,
        // so those sliders never show whatever showAllParams says.
        if (k == 0) return SliderRange();
        return k == 1 ? range(0, 255, "最大灰度") : range(0, 50000, "报警面积");
    case FunctionWhiteArea:
        if (k == 0) return SliderRange();
        return k == 1 ? range(0, 255, "最小灰度") : range(0, 50000, "报警面积");
    case FunctionSimilarity: return k == 1 ? range(0, 100, "最小分数") : SliderRange();
    case FunctionWhiteCount:
        if (k == 0) return range(1, 100, "过滤尺寸");
        return k == 1 ? range(0, 255, "最小灰度") : range(0, 100, "报警个数");
    case FunctionTemperature:
        if (!secondPage) {
            if (k == 0) return range(0, 100, "发射率");
            return k == 1 ? range(-40, 600, "低温警报") : range(-40, 600, "高温警报");
        }
        if (k == 0) return range(-100, 100, "温度补偿");
        return k == 1 ? range(1, 3, "温度类型") : range(-100, 100, "反射温度");
    case FunctionAngle:
        if (k == 0) return range(1, 2, "最少匹配");
        return range(1, 2, reserved);
    default:
        if (k == 0) return range(1, 10, "过滤尺寸");
        return k == 1 ? range(0, 255, " 灵敏度 ") : range(0, 1000, "报警面积");
    }
}

// With showAllParams false, only slider 1 is visible, and only if the function has it. So
// similarity shows slider 1 either way, while black area shows sliders 1 and 2 only when all
// parameters are shown.
bool RegionParamPanel::sliderVisible(int function, bool secondPage, int k, bool showAllParams) {
    return sliderRange(function, secondPage, k).shown && (showAllParams || k == 1);
}

// Circle parts clamp to 0..2, so any part above 2 reads as the third text. Polygon parts count
// from 1, so part 0 reads as point 1. Every other shape has two texts: one for part 0 and one for
// any other part.
QString RegionParamPanel::partText(int shapeType, int part) {
    if (shapeType == ShapeCircle) {
        static const char* const circleParts[] = {"内半径", "外半径", "圆心"};
        return tz(circleParts[std::clamp(part, 0, 2)]);
    }
    if (shapeType == ShapePolygon) return tz("第 %1 点").arg(part + 1);
    return tz(part == 0 ? "左上点" : "右下点");
}

std::array<QString, 4> RegionParamPanel::stepTexts(bool radius) {
    if (radius) return {QStringLiteral("+10"), QStringLiteral("+1"), QStringLiteral("-1"), QStringLiteral("-10")};
    return {QStringLiteral("Y -1"), QStringLiteral("X -1"), QStringLiteral("Y +1"), QStringLiteral("X +1")};
}

// Out-of-range modes clamp, so a negative mode shows the first text and any mode above 2 shows the
// third.
QString RegionParamPanel::modeText(int moveMode) {
    static const char* const texts[] = {"隐藏设置", "整体移动", "单移/显示"};
    return tz(texts[std::clamp(moveMode, 0, 2)]);
}

// The panel is a child of the view and starts hidden; the translucent attribute with the
// transparent style lets the view show between the controls.
RegionParamPanel::RegionParamPanel(QWidget* view) : QWidget(view) {
    setObjectName(QStringLiteral("RegionParamPanel"));
    setStyleSheet(baseStyleSheet() +
                  QStringLiteral("QWidget#RegionParamPanel{background-color:transparent;}"
                                 "QLabel{color:white;font-size:20px;background-color:rgba(30,30,30,160);}"
                                 "QComboBox{color:white;font-size:20px;background-color:#2687F2;}"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto button = [this](const QString& text, const QString& name) {
        auto* b = new ColorButton(text, ColorButton::Blue, this);
        b->setObjectName(name);
        return b;
    };
    m_functionLabel = new QLabel(tz("功能："), this);
    m_functionLabel->setAlignment(Qt::AlignCenter);
    m_function = button(QString(), QStringLiteral("pBtnChangeFunc"));
    m_page = button(tz("参数切换"), QStringLiteral("pBtnChangeParaShow"));
    m_output = new ComboBox(this);
    m_output->setObjectName(QStringLiteral("pComboOutN"));
    // There are nine items, matching kOutputItems; N3 is not among them, so index 2 is N4.
    for (const char* item : {"N1", "N2", "N4", "N5", "N6", "N7", "N8", "N9", "N10"})
        m_output->addItem(QString::fromLatin1(item));
    m_next = button(tz("切换区域"), QStringLiteral("pBtnNextROI"));
    m_part = button(QString(), QStringLiteral("pBtnChangeObject"));
    static const char* const stepNames[] = {"pBtnAdd10", "pBtnAdd1", "pBtnSub1", "pBtnSub10"};
    static const char* const moveTexts[] = {"上移", "下移", "左移", "右移"};
    static const char* const moveNames[] = {"pBtnMoveT", "pBtnMoveB", "pBtnMoveL", "pBtnMoveR"};
    for (int k = 0; k < 4; ++k) {
        m_steps[size_t(k)] = button(QString(), QString::fromLatin1(stepNames[k]));
        m_moves[size_t(k)] = button(tz(moveTexts[k]), QString::fromLatin1(moveNames[k]));
    }
    m_mode = button(modeText(0), QStringLiteral("pBtnMoveAll"));
    static const char* const sliderNames[] = {"pSliderMinWH", "pSliderSensitivity", "pSliderArea"};
    for (int k = 0; k < kSliders; ++k) {
        auto* s = new QSlider(Qt::Horizontal, this);
        s->setObjectName(QString::fromLatin1(sliderNames[k]));
        // A page step of 1 keeps a tap on the groove to one unit, and no focus leaves the focus
        // where it was.
        s->setPageStep(1);
        s->setFocusPolicy(Qt::NoFocus);
        m_sliders[size_t(k)] = s;
        auto* label = new QLabel(this);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_sliderLabels[size_t(k)] = label;
        // Each value change made by dragging rewrites the caption with the new number. showState
        // blocks this signal and calls updateSliderLabel itself.
        connect(s, &QSlider::valueChanged, this, [this, k] { updateSliderLabel(k); });
    }
    hide();
}

void RegionParamPanel::updateSliderLabel(int k) {
    m_sliderLabels[size_t(k)]->setText(
        QStringLiteral("%1 %2").arg(m_captions[size_t(k)]).arg(m_sliders[size_t(k)]->value()));
}

void RegionParamPanel::showState(const State& state) {
    m_state = state;
    // Mode 0 is the parameter view. In the other modes, the function row, the step buttons and the
    // sliders are hidden, leaving the move row and the mode button.
    const bool parameters = state.moveMode == 0;
    m_function->setText(CameraReportForm_Model::functionName(state.function));
    // The page switch shows only for spot and temperature, the two functions whose slider tables
    // depend on secondPage.
    m_page->setVisible(parameters && (state.function == FunctionSpot || state.function == FunctionTemperature));
    for (QWidget* w : std::initializer_list<QWidget*>{m_functionLabel, m_function, m_next, m_part})
        w->setVisible(parameters);
    m_output->setVisible(parameters && state.showOutput);
    if (state.showOutput) {
        // The blocker keeps this index change from reaching connected slots, and the clamp keeps
        // the index in 0..8.
        const QSignalBlocker block(m_output);
        m_output->setCurrentIndex(std::clamp(state.outputIndex, 0, kOutputItems - 1));
    }
    m_part->setText(partText(state.shapeType, state.part));
    // Parts 0 and 1 of a circle are its radii and get the ±10/±1 labels; the centre and all other
    // shapes get the one-pixel X/Y labels.
    const bool radius = state.shapeType == ShapeCircle && (state.part == 0 || state.part == 1);
    const std::array<QString, 4> steps = stepTexts(radius);
    for (int k = 0; k < 4; ++k) {
        m_steps[size_t(k)]->setText(steps[size_t(k)]);
        m_steps[size_t(k)]->setVisible(parameters);
    }
    for (int k = 0; k < kSliders; ++k) {
        const SliderRange s = sliderRange(state.function, state.secondPage, k);
        const bool shown = parameters && sliderVisible(state.function, state.secondPage, k, state.showAllParams);
        QSlider* slider = m_sliders[size_t(k)];
        {
            // setRange and setValue may clamp the value, e.g. 300 on a 0..255 slider shows 255.
            // With signals blocked, no slot sees either step, so the label is refreshed explicitly
            // just after.
            const QSignalBlocker block(slider);
            slider->setRange(s.minimum, s.maximum);
            slider->setValue(state.values[size_t(k)]);
        }
        m_captions[size_t(k)] = s.label;
        updateSliderLabel(k);
        // Hidden sliders still receive their range and value; only their visibility changes.
        slider->setVisible(shown);
        m_sliderLabels[size_t(k)]->setVisible(shown);
    }
    m_mode->setText(modeText(state.moveMode));
    layoutItems();
}

void RegionParamPanel::layoutItems() {
    QWidget* view = parentWidget();
    const int viewWidth = view ? view->width() : kLayoutWidth;
    // f scales every coordinate for views narrower than 1400 pixels and is capped at 1, so wider
    // views keep the drawn sizes. A 700-pixel view gives f 0.5, which puts the function button at
    // x 50 with width 95.
    const double f = std::min(1.0, double(viewWidth) / kLayoutWidth);
    auto at = [f](QWidget* w, int x, int y, int width, int height) {
        w->setGeometry(int(x * f), int(y * f), std::max(1, int(width * f)), std::max(1, int(height * f)));
    };
    int y = 0;
    if (m_state.moveMode == 0) {
        at(m_functionLabel, 10, 0, 90, kRowHeight);
        at(m_function, 100, 0, 190, kRowHeight);
        at(m_page, 300, 0, 150, kRowHeight);
        at(m_output, 460, 0, 110, kRowHeight);
        at(m_next, 580, 0, 150, kRowHeight);
        at(m_part, 740, 0, 150, kRowHeight);
        for (int k = 0; k < 4; ++k) at(m_steps[size_t(k)], 900 + 110 * k, 0, 100, kRowHeight);
        y = kSliderTop;
        for (int k = 0; k < kSliders; ++k) {
            // isVisibleTo ignores whether the panel itself is hidden, so this follows what
            // showState set. A hidden slider takes no row, and the sliders below it move up.
            if (!m_sliders[size_t(k)]->isVisibleTo(this)) continue;
            at(m_sliderLabels[size_t(k)], 10, y, 380, kSliderHeight);
            // The slider's width follows the view: half of it and 25 pixels.
            m_sliders[size_t(k)]->setGeometry(int(400 * f), int(y * f), viewWidth / 2 + 25, int(kSliderHeight * f));
            y += kSliderPitch;
        }
        // In the move-only modes y stays 0, so the move row becomes the top row.
        y += 10;
    }
    for (int k = 0; k < 4; ++k) at(m_moves[size_t(k)], 300 + 210 * k, y, 200, kMoveHeight);
    at(m_mode, 1140, y, 220, kMoveHeight);
    // With all three sliders shown at f 1, y ends at 70 + 150 + 10 = 230 and the height is 230 +
    // 75 + 1 = 306; the width is always viewWidth.
    m_height = int((y + kMoveHeight) * f) + 1;
    resize(viewWidth, m_height);
}

void RegionParamPanel::place(const QRect& region) {
    QWidget* view = parentWidget();
    if (!view) return;
    layoutItems();
    const int viewHeight = view->height();
    // Example: a 1000-high view, a 306-high panel and a region ending at y 800. Since 805 + 306
    // exceeds 1000, the panel goes to the region's top minus 311. If that is negative, it sits on
    // the view's bottom edge, or at 0 when it is taller than the view. raise() keeps it above its
    // siblings.
    int y = region.bottom() + 5;
    if (y + m_height > viewHeight) {
        y = region.top() - 5 - m_height;
        if (y < 0) y = std::max(0, viewHeight - m_height);
    }
    move(0, y);
    raise();
}

}  // namespace mm
