#pragma once
// The progress bar's range and value as the run sees them, mapped onto the
// widget's integer steps. The widget is touched only when its step changes:
// a setValue per script line would cost as much as the statement itself.
#include <QProgressBar>

class ProgressModel {
public:
    static constexpr int kSteps = 1000;

    void attach(QProgressBar* bar) {
        bar_ = bar;
        bar_->setRange(0, kSteps);
    }
    void setMin(double v) { min_ = v; refresh(); }
    void setMax(double v) { max_ = v; refresh(); }
    void setValue(double v) { value_ = v; refresh(); }
    void advance(double by) { setValue(value_ + by); }
    double max() const { return max_; }
    double value() const { return value_; }

private:
    void refresh() {
        const double span = max_ - min_;
        int step = span > 0 ? static_cast<int>((value_ - min_) / span * kSteps) : 0;
        step = step < 0 ? 0 : (step > kSteps ? kSteps : step);
        if (step != shown_ && bar_) {
            shown_ = step;
            bar_->setValue(step);
        }
    }
    QProgressBar* bar_ = nullptr;
    double min_ = 0, max_ = 100, value_ = 0;
    int shown_ = -1;
};
