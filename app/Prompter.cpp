#include "app/Prompter.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLayout>
#include <QKeyEvent>
#include <QMessageBox>

#include <memory>

namespace {

// A Yes/No box has no escape answer: Escape and the window's close button do
// nothing, so only Yes or No ends it.
class YesNoBox final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->matches(QKeySequence::Cancel)) return;
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        if (event->spontaneous()) {
            event->ignore();
            return;
        }
        QMessageBox::closeEvent(event);
    }
};

// Without a window manager nothing hands the keyboard back to the window
// when a box closes, and its Alt keys would go nowhere.
void returnKeyboard(QWidget* parent) {
    if (parent && parent->isVisible()) parent->window()->activateWindow();
}

// A box is as wide as its text and buttons, and a window manager cuts a
// longer title ("No F… und"). Title bars commonly show the title in bold,
// beside an icon and up to three buttons, each with its padding about
// two and a half lines wide.
void fitTitle(QMessageBox& box, const QString& title) {
    QFont bold = box.font();
    bold.setBold(true);
    const QFontMetrics m(bold);
    const int wanted = m.horizontalAdvance(title) + 10 * m.height();
    auto* buttons = box.findChild<QDialogButtonBox*>();
    if (!buttons || !box.layout()) return;
    const QMargins margins = box.layout()->contentsMargins();
    buttons->setMinimumWidth(wanted - margins.left() - margins.right());
}

}  // namespace

Prompter::Answer MessageBoxPrompter::ask(QWidget* parent, const QString& title, const QString& prompt,
                                         Buttons buttons) {
    const bool yesNo = buttons == Buttons::YesNo;
    std::unique_ptr<QMessageBox> box = yesNo ? std::make_unique<YesNoBox>(QMessageBox::NoIcon, title, prompt,
                                                                          QMessageBox::NoButton, parent)
                                             : std::make_unique<QMessageBox>(QMessageBox::NoIcon, title, prompt,
                                                                             QMessageBox::NoButton, parent);
    box->setTextFormat(Qt::PlainText);
    box->setStandardButtons(yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    box->setDefaultButton(yesNo ? QMessageBox::Yes : QMessageBox::Ok);
    fitTitle(*box, title);
    open_.push_back(box.get());
    const int result = box->exec();
    open_.pop_back();
    returnKeyboard(parent);
    if (!yesNo) return Answer::Ok;
    return result == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

void MessageBoxPrompter::dismissAll() {
    for (QMessageBox* box : open_) box->done(box->standardButtons() & QMessageBox::No ? QMessageBox::No : QMessageBox::Ok);
}
