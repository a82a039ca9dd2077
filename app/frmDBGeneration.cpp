#include "app/frmDBGeneration.h"

#include "app/AppIcon.h"
#include "db/Error.h"
#include "words/Words.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>

#include <cstdio>
#include <cstdlib>

const QString frmDBGeneration::ProgramTitle = QStringLiteral("Database Generation");

namespace {

// Shows every password character as '*', whatever the style's own bullet.
class StarPasswordStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return '*';
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

struct Placement {
    QWidget* widget;
    int left, top, width, height;  // twips
};

constexpr double kTwipsPerPixel = 15.0;
constexpr int kClientWidth = 6120, kClientHeight = 2250;

}  // namespace

frmDBGeneration::frmDBGeneration(const QByteArray& commandLine, dbgen::ConnectionFactory factory,
                                 Prompter& prompter, QWidget* parent)
    : QWidget(parent), prompter_(prompter), scriptPath_(commandLine), generation_(std::move(factory), *this) {
    leaveProcess = [](int status) {
        std::fflush(nullptr);
        std::_Exit(status);
    };
    abortDeadline_.setSingleShot(true);
    connect(&abortDeadline_, &QTimer::timeout, this, [this] {
        if (running_) leaveStuckRun();
    });
    buildControls();
    layoutToFont();
    Form_Load(QFile::decodeName(commandLine));
}

frmDBGeneration::frmDBGeneration(const QString& commandLine, dbgen::ConnectionFactory factory,
                                 Prompter& prompter, QWidget* parent)
    : frmDBGeneration(QFile::encodeName(commandLine), std::move(factory), prompter, parent) {}

frmDBGeneration::~frmDBGeneration() {
    // A run still going is aborted; its waiting question is dropped so it can end.
    {
        std::lock_guard<std::mutex> lock(questionMutex_);
        closing_ = true;
        if (pending_) answer(pending_, Answer::No);
    }
    if (generation_.active()) {
        generation_.requestAbort();
        generation_.join();
    }
}

void frmDBGeneration::buildControls() {
    setWindowTitle(ProgramTitle);
    setWindowIcon(makeAppIcon());
    // The size is fixed: no maximize button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The controls sit on a page that scrolls where the screen is smaller
    // than the window (a large scale factor on a small screen).
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);
    page_ = new QWidget;
    scroll_->setWidget(page_);

    Label1 = new QLabel(QStringLiteral("Database:"), page_);
    cmbDB = new QComboBox(page_);
    cmbDB->setEditable(true);
    cmbDB->setInsertPolicy(QComboBox::NoInsert);
    cmbDB->addItems({QStringLiteral("Access (Unsecured)"), QStringLiteral("Access (Secured)"),
                     QStringLiteral("MS SQL Server"), QStringLiteral("Oracle Server")});
    cmbDB->setToolTip(QStringLiteral("Select a database type"));
    // What is typed is used as typed: no completion, and only a choice from
    // the list counts as choosing a type.
    cmbDB->setCompleter(nullptr);
    // Keys and focus reach the box first, which hands them to its text field
    // directly: both are watched.
    cmbDB->installEventFilter(this);
    cmbDB->lineEdit()->installEventFilter(this);
    Label4 = new QLabel(QStringLiteral("ODBC String:"), page_);
    txtODBC = new QComboBox(page_);
    txtODBC->setEditable(true);
    txtODBC->setInsertPolicy(QComboBox::NoInsert);
    txtODBC->setCompleter(nullptr);
    txtFile = new QLineEdit(QStringLiteral("Text1"), page_);
    txtFile->setFocusPolicy(Qt::NoFocus);
    txtFile->hide();
    Shape1 = new QFrame(page_);
    Shape1->setFrameShape(QFrame::Box);
    Shape1->setFrameShadow(QFrame::Plain);
    Label3 = new QLabel(QStringLiteral("ODBC data source string/name can be set up through Control Panel/Data "
                                       "Sources (ODBC) for Access, SQL or Oracle databases"),
                        page_);
    Label3->setWordWrap(true);
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblUserID = new QLabel(QStringLiteral("User ID:"), page_);
    txtUserID = new QLineEdit(page_);
    txtUserID->setToolTip(QStringLiteral("Enter database User ID"));
    lblPassword = new QLabel(QStringLiteral("Password:"), page_);
    txtPassword = new QLineEdit(page_);
    txtPassword->setToolTip(QStringLiteral("Enter database password"));
    txtPassword->setEchoMode(QLineEdit::Password);
    passwordStyle_ = std::make_unique<StarPasswordStyle>();
    txtPassword->setStyle(passwordStyle_.get());
    ProgressBar1 = new QProgressBar(page_);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setFocusPolicy(Qt::NoFocus);
    progress.attach(ProgressBar1);
    cmdOK = new QPushButton(QStringLiteral("&Generate Star Schema"), page_);
    cmdOK->setToolTip(QStringLiteral("Click to create a star schema in a database"));
    cmdCancel[0] = new QPushButton(QStringLiteral("&Abort"), page_);
    cmdCancel[0]->setToolTip(QStringLiteral("Click to abort the star schema generation"));
    cmdExit = new QPushButton(QStringLiteral("&Cancel"), page_);
    cmdExit->setToolTip(QStringLiteral("Click to exit the program"));
    // Enter presses the focused button, as Space does (outside a dialog Qt
    // leaves that off).
    for (QPushButton* b : {cmdOK, cmdCancel[0], cmdExit}) b->setAutoDefault(true);

    // Alt with a letter is for accelerators only: one that is not enabled
    // (Abort before a run, Generate during one) types nothing.
    for (QLineEdit* field : findChildren<QLineEdit*>()) field->installEventFilter(this);
    for (QComboBox* box : {cmbDB, txtODBC}) box->installEventFilter(this);

    setTabOrder(cmbDB, txtUserID);
    setTabOrder(txtUserID, txtPassword);
    setTabOrder(txtPassword, cmdOK);
    setTabOrder(cmdOK, cmdCancel[0]);
    setTabOrder(cmdCancel[0], cmdExit);
    setTabOrder(cmdExit, txtODBC);
    cmbDB->setFocus();

    connect(cmbDB, &QComboBox::activated, this, [this] {
        if (!typedInType_) cmbDB_Click();
    });
    progressTimer_.setInterval(33);
    connect(&progressTimer_, &QTimer::timeout, this, [this] { refreshProgress(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel[0], &QPushButton::clicked, this, [this] { cmdCancel_Click(0); });
    connect(cmdExit, &QPushButton::clicked, this, [this] { cmdExit_Click(); });
}

// The twip layout scaled up until every caption fits the font in use.
void frmDBGeneration::layoutToFont() {
    const Placement places[] = {
        {Label1, 120, 120, 735, 255},       {cmbDB, 1080, 120, 2055, 315},
        {Label4, 3360, 120, 1215, 255},     {txtODBC, 4320, 120, 1695, 315},
        {txtFile, 120, 480, 615, 195},      {Shape1, 3240, 480, 2775, 855},
        {Label3, 3360, 480, 2535, 855},     {lblUserID, 120, 720, 855, 255},
        {txtUserID, 1080, 720, 2055, 285},  {lblPassword, 120, 1080, 855, 255},
        {txtPassword, 1080, 1080, 2055, 285}, {ProgressBar1, 120, 1440, 5895, 255},
        {cmdOK, 120, 1800, 2175, 375},      {cmdCancel[0], 2700, 1800, 1455, 375},
        {cmdExit, 4560, 1800, 1455, 375},
    };
    auto px = [](int twips, double scale) { return static_cast<int>(twips / kTwipsPerPixel * scale + 0.5); };

    // Widths and heights scale apart, so tall Linux text boxes do not widen the window.
    auto fits = [&](double sx, double sy) {
        for (const Placement& p : places) {
            if (p.widget == txtFile || p.widget == Shape1 || p.widget == ProgressBar1) continue;
            const int w = px(p.width, sx), h = px(p.height, sy);
            if (p.widget == Label3) {
                if (Label3->heightForWidth(w - 6) > h - 4) return false;
                continue;
            }
            const QSize hint = p.widget->sizeHint();
            int needW = hint.width();
            if (p.widget == txtODBC || qobject_cast<QLineEdit*>(p.widget)) needW = 0;  // widths hold typed text
            if (needW > w || hint.height() > h) return false;
        }
        return true;
    };
    double sx = 1.0, sy = 1.0;
    while (sx < 4.0 && !fits(sx, 4.0)) sx += 0.05;
    while (sy < 4.0 && !fits(sx, sy)) sy += 0.05;

    for (const Placement& p : places)
        p.widget->setGeometry(px(p.left, sx), px(p.top, sy), px(p.width, sx), px(p.height, sy));
    // The help text sits a little inside its outline.
    const QRect frame = Shape1->geometry();
    Label3->setGeometry(Label3->geometry().intersected(frame.adjusted(3, 2, -3, -2)));
    page_->setFixedSize(px(kClientWidth, sx), px(kClientHeight, sy));
    fitToScreen();
}

// The whole page where the screen has room for it; else as much as the
// screen's free area takes, the rest reached by scrolling.
void frmDBGeneration::fitToScreen() {
    const QSize page = page_->size();
    bool wide = false, tall = false;
    QSize size = page;
    if (const QScreen* s = screen()) {
        // Room for a title bar, which the free area still has to hold.
        const QSize room = s->availableGeometry().size() - QSize(0, 2 * fontMetrics().height());
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        wide = page.width() > room.width();
        tall = page.height() + (wide ? bar : 0) > room.height();
        wide = wide || (tall && page.width() + bar > room.width());
        size = QSize(page.width() + (tall ? bar : 0), page.height() + (wide ? bar : 0)).boundedTo(room);
    }
    scroll_->setHorizontalScrollBarPolicy(wide ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(tall ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setFixedSize(size);
    scroll_->setGeometry(rect());
}

void frmDBGeneration::Form_Load(const QString& commandLine) {
    try {
        txtFile->setText(commandLine);
        cmbDB->setEditText(QStringLiteral("Access (Unsecured)"));
        txtUserID->setText(QString());
        txtPassword->setText(QString());
        txtUserID->setVisible(false);
        txtPassword->setVisible(false);
        lblUserID->setVisible(false);
        lblPassword->setVisible(false);
        txtODBC->setEditText(QString());
        ProgressBar1->setVisible(false);
        cmdCancel[0]->setEnabled(false);
        FillDataSourceList(txtODBC);
    } catch (const dbgen::Error& e) {
        say(QString(), QStringLiteral("An error happened while opening frmDBGeneration. Error No: ") +
                           QString::number(e.number()) + ' ' + QString::fromStdString(dbgen::describe(e)));
    }
}

void frmDBGeneration::cmdExit_Click() {
    // A click still queued while a stopped run unwinds closes the window once it has.
    if (running_) {
        closeRequested_ = true;
        if (runStuck_) leaveStuckRun();
        return;
    }
    close();
}

void frmDBGeneration::closeEvent(QCloseEvent* event) {
    if (!running_) {
        event->accept();
        return;
    }
    // Closing during a run is an Abort; the window goes once the run has unwound.
    event->ignore();
    if (generation_.blnCancel || askToAbort()) {
        closeRequested_ = true;
        if (runStuck_) leaveStuckRun();
    }
}

bool frmDBGeneration::eventFilter(QObject* watched, QEvent* event) {
    // Qt types an Alt+letter that no enabled accelerator took; Ctrl+Alt is
    // left alone, being AltGr on some keyboards.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->modifiers() & Qt::AltModifier) && !(key->modifiers() & Qt::ControlModifier) &&
            !key->text().isEmpty() && key->text().at(0).isPrint())
            return true;
    }
    // Leaving the type box, or Enter in its text field, commits typed text; Qt
    // then reports a matching entry as activated, which is not a choice from
    // the list. With the list open, Enter goes to the list and is a choice.
    if (watched == cmbDB || watched == cmbDB->lineEdit()) {
        const bool commit = event->type() == QEvent::FocusOut ||
                            (event->type() == QEvent::KeyPress &&
                             (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
                              static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter));
        if (commit) {
            typedInType_ = true;
            QTimer::singleShot(0, this, [this] { typedInType_ = false; });
        }
    }
    return QWidget::eventFilter(watched, event);
}

void frmDBGeneration::say(const QString& title, const QString& prompt) {
    prompter_.ask(this, title.isEmpty() ? ProgramTitle : title, prompt, Prompter::Buttons::Ok);
}

bool frmDBGeneration::askYesNo(const QString& title, const QString& prompt) {
    return prompter_.ask(this, title.isEmpty() ? ProgramTitle : title, prompt, Prompter::Buttons::YesNo) ==
           Prompter::Answer::Yes;
}
