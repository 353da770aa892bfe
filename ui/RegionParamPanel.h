#pragma once
// The parameter panel of the selected region on a camera view: function, page switch, output,
// next region, part and step buttons, up to three sliders, and the move buttons with the mode
// button. It only shows what the view gives it; the view's slots write the values.

#include <QString>
#include <QWidget>

#include <array>

class QLabel;
class QPushButton;
class QSlider;

namespace mm {

class ComboBox;

class RegionParamPanel : public QWidget {
    Q_OBJECT
public:
    struct SliderRange {
        bool shown = false;  // the function has this slider
        int minimum = 0;
        int maximum = 0;
        QString label;
    };
    // What the panel shows.
    struct State {
        int function = 0;
        bool secondPage = false;
        int shapeType = 1;
        int part = 0;
        int moveMode = 0;
        bool showOutput = false;
        int outputIndex = 0;
        bool showAllParams = false;
        std::array<int, 3> values{};
    };

    static constexpr int kSliders = 3;
    static constexpr int kOutputItems = 9;
    // The layout is drawn for a view 1400 pixels wide and shrinks with narrower views.
    static constexpr int kLayoutWidth = 1400;

    explicit RegionParamPanel(QWidget* view);

    // Range and label of slider k (0 paramA, 1 paramB, 2 paramC) for a function and page.
    static SliderRange sliderRange(int function, bool secondPage, int slider);
    // Text of the part button for a shape and part.
    static QString partText(int shapeType, int part);
    // Texts of the four step buttons (radii of a circle, or one-pixel moves).
    static std::array<QString, 4> stepTexts(bool radius);
    static QString modeText(int moveMode);
    // Shown sliders: those of the function, only the second one unless every parameter is shown.
    static bool sliderVisible(int function, bool secondPage, int slider, bool showAllParams);

    void showState(const State& state);
    // Moves the panel just below the region (view pixels), above it when it does not fit, or to
    // the bottom of the view.
    void place(const QRect& regionOnView);
    int panelHeight() const { return m_height; }

    QLabel* functionLabel() const { return m_functionLabel; }
    QPushButton* functionButton() const { return m_function; }
    QPushButton* pageButton() const { return m_page; }
    ComboBox* outputBox() const { return m_output; }
    QPushButton* nextButton() const { return m_next; }
    QPushButton* partButton() const { return m_part; }
    QPushButton* stepButton(int k) const { return m_steps[size_t(k)]; }
    QPushButton* moveButton(int k) const { return m_moves[size_t(k)]; }
    QPushButton* modeButton() const { return m_mode; }
    QSlider* slider(int k) const { return m_sliders[size_t(k)]; }
    QLabel* sliderLabel(int k) const { return m_sliderLabels[size_t(k)]; }

private:
    void layoutItems();
    void updateSliderLabel(int k);

    State m_state;
    int m_height = 0;
    QLabel* m_functionLabel;
    QPushButton* m_function;
    QPushButton* m_page;
    ComboBox* m_output;
    QPushButton* m_next;
    QPushButton* m_part;
    std::array<QPushButton*, 4> m_steps{};
    std::array<QPushButton*, 4> m_moves{};
    QPushButton* m_mode;
    std::array<QSlider*, kSliders> m_sliders{};
    std::array<QLabel*, kSliders> m_sliderLabels{};
    std::array<QString, kSliders> m_captions;
};

}  // namespace mm
