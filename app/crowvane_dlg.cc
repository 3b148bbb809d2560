// The wizard window: its controls laid out in dialog units, its colours and image buttons, the
// page transitions it carries out, the window operations for the login and the conversion
// job, and the handlers of its buttons, lists, keys and close requests.
#include "app/crowvane_dlg.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QSignalBlocker>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QAction>
#include <QtGui/QCloseEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "app/about_dlg.h"
#include "app/artwork.h"
#include "app/help_viewer.h"
#include "app/image_button.h"
#include "app/keyboard_filter.h"
#include "app/login_messages.h"
#include "app/source_worker.h"
#include "app/ui_services.h"
#include "app/window_rules.h"
#include "convert/conversion_job.h"
#include "source/source_listing.h"
#include "source/source_rules.h"

namespace rowvane::app {
namespace {

constexpr char kTitle[] = "Rowvane";
constexpr char kExitQuestion[] = "Do you want to exit from Rowvane?";
constexpr char kExitStopsTheJob[] =
    "A conversion is running. Exiting stops it; the file keeps the rows copied so far.";
constexpr char kSchemaChoice[] = "Keep MySQL types, AutoNumber and relationships";
constexpr int kTimer1IntervalMs = 10;
constexpr int kDefaultProgressStep = 10;
// A database chosen by moving through the list is listed once the choice has rested this long.
constexpr int kListingDelayMs = 350;
// The progress lines are written at most this often (timer 1 ticks far more often).
constexpr auto kDetailsInterval = std::chrono::milliseconds(250);

QString ToQt(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
std::string ToStd(const QString& text) { return text.toUtf8().toStdString(); }

void Place(QWidget* widget, int x, int y, int width, int height) {
  const PixelRect r = DialogRectToPixels(x, y, width, height);
  widget->setGeometry(r.x, r.y, r.width, r.height);
}

BoxIcon ToBoxIcon(convert::MessageIcon icon) {
  switch (icon) {
    case convert::MessageIcon::kNone:
      return BoxIcon::kNone;
    case convert::MessageIcon::kInformation:
      return BoxIcon::kInformation;
    case convert::MessageIcon::kWarning:
      return BoxIcon::kWarning;
    case convert::MessageIcon::kError:
      return BoxIcon::kError;
  }
  return BoxIcon::kNone;
}

// A label whose text holds a tab: the part after the tab is set flush right, so that a
// caption such as "MySQL Server\t:" ends in its colon at the label's right edge.
class TabbedLabel final : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent* event) override {
    const qsizetype tab = text().indexOf(QLatin1Char('\t'));
    if (tab < 0) {
      QLabel::paintEvent(event);
      return;
    }
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QRect area = contentsRect();
    painter.drawText(area, Qt::AlignLeft | Qt::AlignTop, text().left(tab));
    painter.drawText(area, Qt::AlignRight | Qt::AlignTop, text().mid(tab + 1));
  }
};

// The login's failure message with its cause on a second line. Runs on the source worker, the
// connection's owner while it works.
std::string ExplainLoginFailure(const std::string& text, const source::SourceState& state,
                                const std::string& host, const std::vector<unsigned int>& ports,
                                std::chrono::steady_clock::time_point started) {
  if (text != source::kConnectFailedMessage) return text;
  LoginFailure failure;
  failure.error_code = state.connection.error_code();
  failure.host = host;
  failure.ports = ports;
  failure.timeout_seconds = state.timeouts.connect_seconds;
  failure.timed_out =
      std::chrono::steady_clock::now() - started >= std::chrono::seconds(failure.timeout_seconds);
  const std::string cause = LoginFailureCause(failure);
  return cause.empty() ? text : text + "\n" + cause;
}

}  // namespace

// The upper progress bar: the current table's share of the server's estimate with a line of
// text on it, or a busy indicator while no share can be told (no estimate, indexes being
// written). It never restarts from the left.
class TextBar final : public QProgressBar {
 public:
  using QProgressBar::QProgressBar;
  void SetText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    update();
  }
  QString text() const override { return text_; }

 private:
  QString text_;
};

QString DefaultExitWebPage() { return QStringLiteral(ROWVANE_EXIT_WEB_PAGE); }

CROWVANEDlg::CROWVANEDlg(DialogOptions options, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      options_(std::move(options)),
      services_(options_.services ? *options_.services : DesktopUiServices()),
      source_(std::make_shared<source::SourceState>()),
      job_(std::make_unique<convert::ConversionJob>(convert::JobOptions{options_.stages, {}})),
      source_worker_(std::make_unique<SourceWorker>(this, *this)),
      window_brush_(kWindowColor),
      field_brush_(kFieldColor) {
  setObjectName(QStringLiteral("wizard"));
  setWindowTitle(QString::fromLatin1(kTitle));
  setWindowIcon(ProgramIcon());
  setFont(WindowFont());
  const PixelRect client = DialogRectToPixels(0, 0, 418, 324);
  setFixedSize(client.width, client.height);

  BuildControls();
  ApplyColours();

  // Where the window system offers no system menu to extend, the About entry lives in the
  // window's context menu. Beside it sits the choice of schema, in step with the selection
  // page's check box: unchecked, a conversion gives the classic schema.
  faithful_schema_ = new QAction(QString::fromLatin1(kSchemaChoice), this);
  faithful_schema_->setObjectName(QStringLiteral("faithfulSchemaAction"));
  faithful_schema_->setCheckable(true);
  faithful_schema_->setChecked(false);
  connect(faithful_schema_, &QAction::toggled, this, &CROWVANEDlg::SetSchemaChoice);
  connect(faithful_box_, &QCheckBox::toggled, this, &CROWVANEDlg::SetSchemaChoice);
  addAction(faithful_schema_);
  auto* separator = new QAction(this);
  separator->setSeparator(true);
  addAction(separator);
  auto* about = new QAction(QStringLiteral("&About Rowvane"), this);
  about->setObjectName(QStringLiteral("aboutAction"));
  connect(about, &QAction::triggered, this, &CROWVANEDlg::OnAbout);
  addAction(about);
  setContextMenuPolicy(Qt::ActionsContextMenu);

  login_field_->setFocus();
  server_field_->setText(QStringLiteral("localhost"));
  for (std::string_view format : kAccessFormats) {
    format_list_->addItem(
        QString::fromLatin1(format.data(), static_cast<qsizetype>(format.size())));
  }
  format_list_->model()->sort(0);
  format_list_->setCurrentIndex(0);

  BuildImageButtons();

  // The login page: everything of the other two pages hidden.
  for (Control control : AllControls()) {
    ControlWidget(control)->setVisible(StateIn(Page::kServerPage, control, false).shown);
  }

  timer1_ = new QTimer(this);
  timer1_->setInterval(kTimer1IntervalMs);
  connect(timer1_, &QTimer::timeout, this, [this] { OnTimer1Tick(); });

  listing_timer_ = new QTimer(this);
  listing_timer_->setSingleShot(true);
  listing_timer_->setInterval(kListingDelayMs);
  connect(listing_timer_, &QTimer::timeout, this, [this] { ListChosenDatabase(); });

  qApp->installEventFilter(this);
}

CROWVANEDlg::~CROWVANEDlg() {
  qApp->removeEventFilter(this);
  source_worker_->Abandon();
  if (job_->IsRunning()) {
    job_->RequestExit();
    WaitForJob();
  }
}

void CROWVANEDlg::BuildControls() {
  // Created in template order, which is also the tab order and the stacking order.
  auto make_edit = [this](Control control, int x, int y) {
    auto* edit = new QLineEdit(this);
    Place(edit, x, y, 89, 14);
    controls_[control] = edit;
    return edit;
  };
  auto make_label = [this](Control control, const char* text, int x, int y, int width) {
    const QString caption = QString::fromLatin1(text);
    const bool tabbed = caption.contains(QLatin1Char('\t'));
    QLabel* label = tabbed ? new TabbedLabel(caption, this) : new QLabel(caption, this);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Place(label, x, y, width, 8);
    // The machine's fonts may run wider than the ones the layout was drawn with; a label
    // grows to its text rather than cut it.
    if (!tabbed) {
      label->resize(std::max(label->width(), label->sizeHint().width()), label->height());
    }
    controls_[control] = label;
    return label;
  };
  auto make_frame = [this](Control control, const char* text, int x) {
    auto* frame = new QGroupBox(QString::fromLatin1(text), this);
    Place(frame, x, 71, 171, 119);
    // A frame only draws; clicks go through it to the fields it surrounds.
    frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    frame->setFocusPolicy(Qt::NoFocus);
    frame->setFont(HeadingFont());
    // The classic frame: the caption sits on the top line, half a caption below the top.
    frame->setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid rgb(157, 180, 212); border-radius: 3px; margin-top: 8px; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
        " left: 6px; padding: 0px 2px; background-color: rgb(240, 247, 255); color: black; }"));
    controls_[control] = frame;
    return frame;
  };
  auto make_bar = [this](Control control, int y, QProgressBar* bar) {
    bar->setTextVisible(false);
    bar->setRange(0, 100);
    Place(bar, 10, y, 198, 11);
    controls_[control] = bar;
    bar_steps_[bar] = kDefaultProgressStep;
    return bar;
  };

  login_field_ = make_edit(Control::kLoginField, 77, 131);
  password_field_ = make_edit(Control::kPasswordField, 77, 161);
  password_field_->setEchoMode(QLineEdit::Password);

  format_list_ = new QComboBox(this);
  format_list_->setEditable(false);
  const PixelRect combo = DialogRectToPixels(321, 111, 76, 50);
  format_list_->setGeometry(combo.x, combo.y, combo.width, 21);
  controls_[Control::kFormatList] = format_list_;

  server_field_ = make_edit(Control::kServerField, 77, 101);

  database_list_ = new QListWidget(this);
  database_list_->setSelectionMode(QAbstractItemView::SingleSelection);
  Place(database_list_, 20, 83, 150, 92);
  controls_[Control::kDatabaseList] = database_list_;

  auto* banner = new QLabel(this);
  banner->setObjectName(QStringLiteral("banner"));
  banner->setPixmap(RenderImage("banner"));
  Place(banner, 0, 0, 418, 55);

  mysql_frame_ = make_frame(Control::kMySqlFrame, "MySQL", 10);
  access_frame_ = make_frame(Control::kAccessFrame, "MS Access", 238);

  auto* arrow = new QLabel(this);
  arrow->setObjectName(QStringLiteral("arrow"));
  const QPixmap arrow_image = RenderImage("arrow");
  arrow->setPixmap(arrow_image);
  const PixelRect arrow_place = DialogRectToPixels(186, 83, 47, 95);
  arrow->setGeometry(arrow_place.x, arrow_place.y,
                     arrow_image.deviceIndependentSize().toSize().width(),
                     arrow_image.deviceIndependentSize().toSize().height());

  make_label(Control::kServerLabel, "MySQL Server\t:", 19, 103, 54);
  make_label(Control::kLoginLabel, "Login Name", 19, 133, 39);
  make_label(Control::kPasswordLabel, "Password", 19, 163, 32);
  make_label(Control::kFormatLabel, "MS Access Format", 247, 114, 60);

  database_frame_ = make_frame(Control::kDatabaseFrame, "Select MySQL Database Name", 10);
  table_frame_ = make_frame(Control::kTableFrame, "Select MySQL Table(s)", 238);

  destination_field_ = new QLineEdit(this);
  destination_field_->setReadOnly(true);
  destination_field_->setFocusPolicy(Qt::ClickFocus);
  Place(destination_field_, 10, 222, 227, 14);
  controls_[Control::kDestinationField] = destination_field_;

  make_label(Control::kDestinationLabel, "MS Access Destination Database Name :", 10, 211, 132);
  make_label(Control::kDatabaseCountLabel, "Total Number of Database(s) :", 20, 196, 96);

  table_list_ = new QListWidget(this);
  table_list_->setSelectionMode(QAbstractItemView::SingleSelection);
  Place(table_list_, 248, 83, 150, 92);
  controls_[Control::kTableList] = table_list_;

  database_count_ = make_label(Control::kDatabaseCount, "Static", 118, 196, 30);

  select_all_ = new QCheckBox(QStringLiteral("Select All"), this);
  Place(select_all_, 250, 178, 45, 10);
  controls_[Control::kSelectAll] = select_all_;

  status_text_ = make_label(Control::kStatusText, "0", 10, 270, 193);
  table_count_ = make_label(Control::kTableCount, "0", 332, 196, 24);
  make_label(Control::kTableCountLabel, "Total Number of Table(s) :", 248, 196, 84);
  wait_text_ = make_label(Control::kWaitText, "Please wait.. Database conversion is in progress.",
                          10, 243, 158);
  busy_bar_ = new TextBar(this);
  make_bar(Control::kBusyBar, 255, busy_bar_);
  // The table's progress is written on the bar itself.
  busy_bar_->setTextVisible(true);
  busy_bar_->setAlignment(Qt::AlignCenter);
  tables_bar_ = make_bar(Control::kTablesBar, 282, new QProgressBar(this));

  // The schema of the next conversion, where it is chosen (the context menu holds the same
  // choice); while converting, the lines beside Stop name it.
  faithful_box_ = new QCheckBox(QString::fromLatin1(kSchemaChoice), this);
  Place(faithful_box_, 10, 243, 200, 10);
  faithful_box_->resize(std::max(faithful_box_->width(), faithful_box_->sizeHint().width()),
                        faithful_box_->height());
  faithful_box_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_K));
  faithful_box_->setToolTip(QStringLiteral(
      "Unchecked (classic): every number becomes a Double, texts become Text(255) or Memo, and "
      "names are upper-cased.\nChecked (faithful): exact Access types, AutoNumber, required "
      "fields, defaults, descriptions and relationships. (Alt+K)"));
  controls_[Control::kSchemaBox] = faithful_box_;

  progress_details_ = new QLabel(this);
  progress_details_->setTextFormat(Qt::PlainText);
  progress_details_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Place(progress_details_, 264, 243, 148, 36);
  controls_[Control::kProgressDetails] = progress_details_;

  // The login and the listings run on a thread of their own; this says what they wait for.
  wait_message_ = new QLabel(this);
  wait_message_->setObjectName(QStringLiteral("waitMessage"));
  wait_message_->setTextFormat(Qt::PlainText);
  Place(wait_message_, 10, 258, 250, 8);
  wait_message_->hide();
  wait_indicator_ = new QProgressBar(this);
  wait_indicator_->setObjectName(QStringLiteral("waitIndicator"));
  wait_indicator_->setTextVisible(false);
  wait_indicator_->setRange(0, 0);  // a busy indicator
  Place(wait_indicator_, 10, 270, 198, 9);
  wait_indicator_->hide();

  stop_ = new ImageButton(this);
  stop_->setFocusPolicy(Qt::StrongFocus);
  stop_->setAccessibleName(QStringLiteral("Stop"));
  Place(stop_, 214, 256, 46, 37);
  controls_[Control::kStop] = stop_;

  browse_ = new QPushButton(QStringLiteral("Browse"), this);
  browse_->setAutoDefault(true);
  Place(browse_, 246, 222, 50, 14);
  controls_[Control::kBrowse] = browse_;

  connect(database_list_, &QListWidget::itemSelectionChanged, this,
          &CROWVANEDlg::OnDatabaseSelectionChanged);
  // A click on the database already chosen lists it again after a login, as a change would.
  connect(database_list_, &QListWidget::itemClicked, this, &CROWVANEDlg::OnDatabaseClicked);
  connect(table_list_, &QListWidget::itemClicked, this, &CROWVANEDlg::OnTableListClicked);
  connect(table_list_, &QListWidget::itemChanged, this, &CROWVANEDlg::OnTableListClicked);
  connect(select_all_, &QCheckBox::clicked, this, &CROWVANEDlg::OnSelectAll);
  connect(stop_, &QAbstractButton::clicked, this, &CROWVANEDlg::OnStop);
  connect(browse_, &QPushButton::clicked, this, &CROWVANEDlg::OnBrowse);

  // The keyboard's way through the pages: the text of the template stays as it is, so the
  // keys are shortcuts of their own, named in the tooltips.
  select_all_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_A));
  select_all_->setToolTip(QStringLiteral("Check or clear every table (Alt+A)"));
  browse_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_W));
  browse_->setToolTip(QStringLiteral("Choose the Access file to create (Alt+W)"));
  table_list_->setToolTip(
      QStringLiteral("Insert checks or clears the table under the cursor and moves on"));
  stop_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_S));
  stop_->setToolTip(QStringLiteral("Stop (Alt+S)"));
}

void CROWVANEDlg::BuildImageButtons() {
  struct Spec {
    Control control;
    ImageButton** member;
    int x, y;
    const char* up;
    const char* pressed;
  };
  const Spec specs[] = {
      {Control::kLogo, &logo_, 20, 7, "logo_up", "logo_pressed"},
      {Control::kNext, &next_, 535, 455, "next_up", "next_pressed"},
      {Control::kConvert, &convert_, 535, 455, "convert_up", "convert_pressed"},
      {Control::kHelp, &help_, 395, 455, "help_up", "help_pressed"},
      {Control::kExit, &exit_, 465, 455, "exit_up", "exit_pressed"},
      {Control::kConvertGreyed, &convert_greyed_, 535, 455, "convert_greyed", "convert_greyed"},
      {Control::kBack, &back_, 326, 455, "back_up", "back_pressed"},
  };
  for (const Spec& spec : specs) {
    auto* button = new ImageButton(this);
    // No tab stop and no focus: the keyboard reaches them by their Alt shortcuts only.
    button->setFocusPolicy(Qt::NoFocus);
    const QPixmap up = RenderImage(spec.up);
    const QPixmap pressed = RenderImage(spec.pressed);
    // Focused shows the up image, disabled the pressed one.
    button->SetImages(up, pressed, up, pressed);
    button->setGeometry(QRect(QPoint(spec.x, spec.y), button->sizeHint()));
    *spec.member = button;
    controls_[spec.control] = button;
  }
  struct Name {
    ImageButton* button;
    const char* name;
    QKeyCombination key;  // Qt::Key_unknown: none
  };
  const Name names[] = {
      {logo_, "About Rowvane", Qt::Key_unknown},
      {next_, "Next", Qt::ALT | Qt::Key_N},
      {convert_, "Convert", Qt::ALT | Qt::Key_C},
      {help_, "Help", Qt::ALT | Qt::Key_H},
      {exit_, "Exit", Qt::ALT | Qt::Key_X},
      {back_, "Back", Qt::ALT | Qt::Key_B},
      {convert_greyed_, "Converting", Qt::Key_unknown},
  };
  for (const Name& n : names) {
    const QString name = QString::fromLatin1(n.name);
    n.button->setAccessibleName(name);
    if (n.key.key() == Qt::Key_unknown) {
      n.button->setToolTip(name);
      continue;
    }
    // A shortcut works only while its button is shown and enabled, as a click does.
    const QKeySequence key(n.key);
    n.button->setShortcut(key);
    n.button->setToolTip(name + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) +
                         QStringLiteral(")"));
  }
  help_->setToolTip(QStringLiteral("Help (F1, Alt+H)"));

  // Stop keeps its template size and has no focused or disabled image of its own.
  stop_->SetImages(RenderImage("stop_up"), RenderImage("stop_pressed"), {}, {});

  connect(logo_, &QAbstractButton::clicked, this, &CROWVANEDlg::OnAbout);
  connect(next_, &QAbstractButton::clicked, this, &CROWVANEDlg::OnNext);
  connect(convert_, &QAbstractButton::clicked, this, &CROWVANEDlg::OnConvert);
  connect(help_, &QAbstractButton::clicked, this, &CROWVANEDlg::OnHelp);
  connect(exit_, &QAbstractButton::clicked, this, &CROWVANEDlg::OnExit);
  connect(back_, &QAbstractButton::clicked, this, &CROWVANEDlg::OnBack);

  for (const auto& [control, widget] : controls_) {
    widget->setObjectName(
        QString::fromLatin1(ControlObjectName(control).data(),
                            static_cast<qsizetype>(ControlObjectName(control).size())));
    widget->setProperty("controlId", static_cast<int>(control));
  }
}

void CROWVANEDlg::ApplyColours() {
  QPalette palette = this->palette();
  palette.setBrush(QPalette::Window, window_brush_);
  palette.setColor(QPalette::WindowText, Qt::black);
  setPalette(palette);
  setAutoFillBackground(true);

  // Labels, frames and the check boxes paint the window's own colour behind their text,
  // opaque.
  std::vector<QWidget*> coloured = {wait_message_};
  for (Control control :
       {Control::kMySqlFrame, Control::kAccessFrame, Control::kServerLabel, Control::kLoginLabel,
        Control::kPasswordLabel, Control::kFormatLabel, Control::kDatabaseFrame,
        Control::kTableFrame, Control::kDestinationLabel, Control::kDatabaseCountLabel,
        Control::kDatabaseCount, Control::kSelectAll, Control::kStatusText,
        Control::kTableCountLabel, Control::kTableCount, Control::kWaitText, Control::kSchemaBox,
        Control::kProgressDetails}) {
    coloured.push_back(ControlWidget(control));
  }
  for (QWidget* widget : coloured) {
    QPalette own = widget->palette();
    own.setBrush(QPalette::Window, window_brush_);
    own.setColor(QPalette::WindowText, Qt::black);
    widget->setPalette(own);
    // A button fills its background with the button colour unless told to use the window's.
    widget->setBackgroundRole(QPalette::Window);
    // A frame only draws its outline and caption; filling it would cover the fields below.
    if (!qobject_cast<QGroupBox*>(widget)) widget->setAutoFillBackground(true);
  }

  // The destination field is white although it is read-only, also while disabled.
  QPalette field = destination_field_->palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    field.setBrush(group, QPalette::Base, field_brush_);
  }
  field.setColor(QPalette::Active, QPalette::Text, Qt::black);
  field.setColor(QPalette::Inactive, QPalette::Text, Qt::black);
  destination_field_->setPalette(field);
}

QWidget* CROWVANEDlg::ControlWidget(Control control) const {
  const auto found = controls_.find(control);
  return found == controls_.end() ? nullptr : found->second;
}

void CROWVANEDlg::Apply(std::span<const Step> steps) {
  for (const Step& step : steps) {
    QWidget* widget = ControlWidget(step.control);
    if (!widget) continue;
    switch (step.kind) {
      case StepKind::kShow:
        widget->setVisible(true);
        break;
      case StepKind::kHide:
        widget->setVisible(false);
        break;
      case StepKind::kEnable:
        widget->setEnabled(true);
        break;
      case StepKind::kDisable:
        widget->setEnabled(false);
        break;
    }
  }
}

void CROWVANEDlg::RunOnUi(const std::function<void()>& task) {
  if (QThread::currentThread() == thread()) {
    task();
    return;
  }
  // The UI thread serves this while it runs its event loop, a modal box, or WaitForJob. An
  // exception never unwinds through Qt's event dispatch: it is carried back to the caller.
  std::exception_ptr failure;
  QMetaObject::invokeMethod(
      this,
      [&task, &failure] {
        try {
          task();
        } catch (...) {
          failure = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (failure) std::rethrow_exception(failure);
}

void CROWVANEDlg::Guarded(const char* what, const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    services_.ShowMessage(this,
                          QStringLiteral("Rowvane could not complete %1: %2")
                              .arg(QLatin1String(what), QString::fromUtf8(error.what())),
                          BoxIcon::kError, BoxButtons::kOk);
  } catch (...) {
    services_.ShowMessage(this,
                          QStringLiteral("Rowvane could not complete %1.").arg(QLatin1String(what)),
                          BoxIcon::kError, BoxButtons::kOk);
  }
}

bool CROWVANEDlg::JobRunning() const { return job_->IsRunning(); }

bool CROWVANEDlg::SourceBusy() const { return source_worker_->Running(); }

void CROWVANEDlg::WaitForJob() {
  // The worker may be waiting for this thread to carry out one of its window operations, so
  // keep serving them while waiting: neither thread waits for the other.
  while (!job_->WaitFor(std::chrono::milliseconds(2))) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  job_->Wait();
}

QString CROWVANEDlg::HelpFilePath() const {
  const QString program = options_.program_path.isEmpty() ? QCoreApplication::applicationFilePath()
                                                          : options_.program_path;
  return ToQt(HelpPath(ToStd(program), QDir::separator().toLatin1()));
}

// ---- Handlers -------------------------------------------------------------------------------

void CROWVANEDlg::OnNext() {
  if (exiting_ || SourceBusy() || JobRunning()) return;
  const std::vector<unsigned int> ports = LoginPorts();
  const QString server = server_field_->text();
  StartSourceWork(
      QStringLiteral("Connecting to %1...").arg(server.isEmpty() ? QStringLiteral("?") : server),
      [ports](source::SourceState& state, source::SourceWindow& window) {
        source::ConnectSource(state, window, ports);
      });
}

void CROWVANEDlg::StartSourceWork(
    const QString& what, std::function<void(source::SourceState&, source::SourceWindow&)> work) {
  wait_message_->setText(what);
  wait_message_->show();
  wait_indicator_->show();
  setCursor(Qt::BusyCursor);  // busy, yet every button still answers
  // What the login reads stays as it was read until it has its answer.
  for (QLineEdit* field : {server_field_, login_field_, password_field_}) field->setReadOnly(true);
  format_list_->setEnabled(false);
  const std::shared_ptr<source::SourceState> state = source_;
  const auto started = std::chrono::steady_clock::now();
  const std::string host = ToStd(server_field_->text());
  source_worker_->Start(
      [state, work = std::move(work)](source::SourceWindow& window) { work(*state, window); },
      [this] {
        EndSourceWait();
        // A database chosen while the worker was busy is listed now.
        if (listing_pending_) {
          listing_pending_ = false;
          listing_timer_->start();
        }
      },
      // Runs on the worker, which may outlive the window: it holds what it reads.
      [state, host, started, ports = LoginPorts()](const std::string& text) {
        return ExplainLoginFailure(text, *state, host, ports, started);
      });
}

std::vector<unsigned int> CROWVANEDlg::LoginPorts() const {
  return options_.ports.empty()
             ? std::vector<unsigned int>(source::kSourcePorts.begin(), source::kSourcePorts.end())
             : options_.ports;
}

void CROWVANEDlg::EndSourceWait() {
  wait_message_->hide();
  wait_indicator_->hide();
  unsetCursor();
  for (QLineEdit* field : {server_field_, login_field_, password_field_}) {
    field->setReadOnly(false);
  }
  format_list_->setEnabled(true);
}

void CROWVANEDlg::OnBack() {
  if (exiting_ || JobRunning() || SourceBusy()) return;
  listing_timer_->stop();
  listing_pending_ = false;
  Guarded("Back", [this] { GoBack(); });
}

void CROWVANEDlg::GoBack() {
  login_field_->clear();
  password_field_->clear();
  select_all_->setChecked(false);
  {
    const QSignalBlocker quiet(table_list_);
    table_list_->clear();
  }
  Apply(TransitionT2());
  format_list_->setCurrentIndex(0);
  // A later choice of any database lists its tables afresh.
  source_->last_selected_database.clear();
}

void CROWVANEDlg::OnConvert() {
  if (exiting_ || SourceBusy()) return;
  if (listing_timer_->isActive()) {
    // The tables shown are not yet those of the database just chosen: they are listed now,
    // and the user checks among them.
    listing_timer_->stop();
    ListChosenDatabase();
    return;
  }
  Guarded("the conversion", [this] {
    job_->Start(*this, JobSourceForConvert());  // a press while a job runs does nothing
  });
}

convert::JobSource CROWVANEDlg::JobSourceForConvert() {
  convert::JobSource job_source;
  job_source.connection = source_->connection.handle();
  job_source.control = source_->control.handle();
  source::SourceState* state = source_.get();
  job_source.table_name = [state](int index) {
    if (index < 0 || index >= source::kSourceTableSlots) return std::string();
    return state->source_table_names[static_cast<size_t>(index)];
  };
  job_source.schema = faithful_schema_->isChecked() ? convert::SchemaMode::kFaithful
                                                    : convert::SchemaMode::kClassic;
  return job_source;
}

void CROWVANEDlg::SetSchemaChoice(bool faithful) {
  // The check box and the context menu's item are one choice.
  if (faithful_schema_->isChecked() != faithful) faithful_schema_->setChecked(faithful);
  if (faithful_box_->isChecked() != faithful) faithful_box_->setChecked(faithful);
}

void CROWVANEDlg::OnStop() { job_->RequestStop(); }

void CROWVANEDlg::OnBrowse() {
  if (SourceBusy()) return;
  Guarded("the file choice", [this] {
    const std::string format = FormatText();
    const QString folder = ToQt(source::DestinationFolder(*this));
    const QString initial = folder + QDir::separator() + ToQt(source_->source_database_name);
    const QString extension = ToQt(source::DestinationExtension(format));
    const QString path = services_.SaveFileName(
        this, QString::fromLatin1(kBrowseTitle.data(), static_cast<qsizetype>(kBrowseTitle.size())),
        initial, ToQt(BrowseFilter(format)), extension.mid(1));
    if (!path.isEmpty())
      destination_field_->setText(ToQt(WithExtension(ToStd(path), ToStd(extension))));
  });
}

void CROWVANEDlg::OnHelp() {
  Guarded("Help", [this] {
    // A URL would read a leading double separator as a host name; the file is the same.
    const QString path = QDir::cleanPath(HelpFilePath());
    if (!QFileInfo::exists(path)) {
      services_.ShowMessage(
          this,
          QStringLiteral("The help page was not found. It belongs beside the program, at %1.")
              .arg(path),
          BoxIcon::kInformation, BoxButtons::kOk);
      return;
    }
    // Without a program to open it, the page is shown here.
    QPointer<CROWVANEDlg> self(this);
    services_.OpenUrl(QUrl::fromLocalFile(path), [self, path] {
      if (!self || self->exiting_) return;
      HelpViewer viewer(self, path);
      self->services_.ExecDialog(viewer);
    });
  });
}

void CROWVANEDlg::OnAbout() {
  Guarded("the About box", [this] {
    CAboutDlg about(this, services_);
    services_.ExecDialog(about);
  });
}

void CROWVANEDlg::OnExit() {
  if (exiting_) return;
  Guarded("the exit", [this] { Exit(); });
}

void CROWVANEDlg::Exit() {
  // A running conversion is named, and then only an explicit Yes leaves.
  const bool converting = job_->IsRunning();
  QString question = QString::fromLatin1(kExitQuestion);
  if (converting) question += QStringLiteral("\n") + QString::fromLatin1(kExitStopsTheJob);
  if (services_.ShowMessage(this, question, BoxIcon::kQuestion, BoxButtons::kYesNo,
                            converting ? BoxAnswer::kNo : BoxAnswer::kOk) != BoxAnswer::kYes) {
    return;
  }
  exiting_ = true;
  listing_timer_->stop();
  if (!options_.exit_web_page.isEmpty()) services_.OpenUrl(QUrl(options_.exit_web_page));
  // The window goes at once; what is left to end happens out of sight.
  hide();
  if (job_->IsRunning()) {
    // The job ends at its next statement boundary (a read from the server is ended or cut
    // within seconds), closes the file and shows nothing.
    job_->RequestExit();
    WaitForJob();
  }
  if (SourceBusy()) {
    // A login or listing waiting on the network is left to end on its own; it holds the
    // connections, which close with it.
    source_worker_->Abandon();
  } else {
    source_->connection.Close();
    source_->control.Close();
  }
  done(QDialog::Rejected);
}

void CROWVANEDlg::OnSelectAll() {
  // The check box does not keep the focus, so that no key toggles it by surprise. It goes to
  // Stop; Qt gives no focus to a hidden widget, and then the window itself takes it.
  stop_->setFocus(Qt::OtherFocusReason);
  if (!stop_->hasFocus()) setFocus(Qt::OtherFocusReason);
  const Qt::CheckState state = select_all_->isChecked() ? Qt::Checked : Qt::Unchecked;
  const QSignalBlocker quiet(table_list_);
  for (int i = 0; i < table_list_->count(); ++i) table_list_->item(i)->setCheckState(state);
}

void CROWVANEDlg::OnTableListClicked() {
  std::vector<bool> checks;
  checks.reserve(static_cast<size_t>(table_list_->count()));
  for (int i = 0; i < table_list_->count(); ++i) {
    checks.push_back(table_list_->item(i)->checkState() == Qt::Checked);
  }
  select_all_->setChecked(SelectAllAfterListClick(checks, select_all_->isChecked()));
}

void CROWVANEDlg::OnDatabaseSelectionChanged() {
  if (exiting_) return;
  listing_timer_->start();  // restarts: only a choice that rests is listed
}

void CROWVANEDlg::OnDatabaseClicked() {
  if (exiting_) return;
  listing_timer_->stop();
  ListChosenDatabase();
}

void CROWVANEDlg::ListChosenDatabase() {
  if (exiting_ || JobRunning()) return;
  if (SourceBusy()) {
    listing_pending_ = true;
    return;
  }
  const QList<QListWidgetItem*> chosen = database_list_->selectedItems();
  const QString name = chosen.isEmpty() ? QString() : chosen.front()->text();
  StartSourceWork(QStringLiteral("Listing the tables of %1...").arg(name),
                  [](source::SourceState& state, source::SourceWindow& window) {
                    source::SelectSourceDatabase(state, window);
                  });
}

void CROWVANEDlg::OnTimer1Tick() {
  // The upper bar no longer steps on every tick; the tick keeps the lines on time.
  if (std::chrono::steady_clock::now() - details_shown_ >= kDetailsInterval) RefreshProgress();
}

// ---- Keyboard filter and close requests ----------------------------------------------------

bool CROWVANEDlg::eventFilter(QObject* watched, QEvent* event) {
  if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
      watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this) {
    return HandleKey(watched, static_cast<QKeyEvent*>(event));
  }
  return QDialog::eventFilter(watched, event);
}

bool CROWVANEDlg::HandleKey(QObject* watched, QKeyEvent* event) {
  const bool pressed = event->type() == QEvent::KeyPress;
  if (event->key() == Qt::Key_F1) {
    // The help key opens the help page; the request counts as handled.
    if (pressed) OnHelp();
    return true;
  }
  FilterKey key = FilterKey::kOther;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      key = FilterKey::kEnter;
      break;
    case Qt::Key_Space:
      key = FilterKey::kSpace;
      break;
    case Qt::Key_Escape:
      key = FilterKey::kEscape;
      break;
    case Qt::Key_Insert:
      key = FilterKey::kInsert;
      break;
    default:
      if (event->text().isEmpty() || !event->text().at(0).isPrint()) return false;
      key = FilterKey::kCharacter;
      break;
  }
  FocusRole focus = FocusRole::kOther;
  if (watched == server_field_ || watched == login_field_ || watched == password_field_) {
    focus = FocusRole::kTextField;
  } else if (watched == stop_) {
    focus = FocusRole::kStopButton;
  } else if (watched == browse_) {
    focus = FocusRole::kBrowseButton;
  } else if (watched == table_list_ || watched == table_list_->viewport()) {
    focus = FocusRole::kTableList;
  }
  const bool alt = event->modifiers().testFlag(Qt::AltModifier);
  switch (DecideKey(key, pressed ? KeyPhase::kPressed : KeyPhase::kReleased, alt, focus)) {
    case KeyDecision::kPass:
      return false;
    case KeyDecision::kDiscard:
      return true;
    case KeyDecision::kExit:
      OnExit();
      return true;
    case KeyDecision::kToggleTable:
      ToggleCurrentTable();
      return true;
  }
  return false;
}

void CROWVANEDlg::ToggleCurrentTable() {
  if (!table_list_->isEnabled()) return;
  QListWidgetItem* item = table_list_->currentItem();
  if (item == nullptr) return;
  {
    const QSignalBlocker quiet(table_list_);
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  }
  OnTableListClicked();
  // On to the next table, so a run of tables is chosen by pressing Insert again and again.
  if (table_list_->currentRow() + 1 < table_list_->count()) {
    table_list_->setCurrentRow(table_list_->currentRow() + 1);
  }
}

void CROWVANEDlg::closeEvent(QCloseEvent* event) {
  // The window closes only through the confirmed exit, which ends the modal run itself.
  event->ignore();
  OnExit();
}

void CROWVANEDlg::reject() { OnExit(); }

// ---- source::SourceWindow -----------------------------------------------------------------

std::string CROWVANEDlg::FieldText(source::SourceField field) {
  auto* edit = qobject_cast<QLineEdit*>(ControlWidget(static_cast<Control>(field)));
  return edit ? ToStd(edit->text()) : std::string();
}

std::string CROWVANEDlg::FormatText() { return ToStd(format_list_->currentText()); }

void CROWVANEDlg::ShowMessage(const std::string& text, source::SourceMessageIcon icon) {
  services_.ShowMessage(
      this, ToQt(text),
      icon == source::SourceMessageIcon::kStop ? BoxIcon::kError : BoxIcon::kInformation,
      BoxButtons::kOk);
}

void CROWVANEDlg::SetFieldText(source::SourceField field, const std::string& text) {
  if (auto* edit = qobject_cast<QLineEdit*>(ControlWidget(static_cast<Control>(field)))) {
    edit->setText(ToQt(text));
  }
}

void CROWVANEDlg::FocusField(source::SourceField field) {
  if (QWidget* widget = ControlWidget(static_cast<Control>(field))) widget->setFocus();
}

QListWidget* CROWVANEDlg::List(source::SourceList list) const {
  return list == source::SourceList::kDatabases ? database_list_ : table_list_;
}

void CROWVANEDlg::ClearList(source::SourceList list) {
  const QSignalBlocker quiet(List(list));
  List(list)->clear();
}

void CROWVANEDlg::AddListItem(source::SourceList list, const std::string& text) {
  QListWidget* widget = List(list);
  const QString name = ToQt(text);
  const QSignalBlocker quiet(widget);
  if (list == source::SourceList::kTables) {
    auto* item = new QListWidgetItem(name);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    widget->addItem(item);
    return;
  }
  // The database list keeps its names in ascending order regardless of letter case; a name
  // goes after those that compare equal to it.
  int row = widget->count();
  for (int i = 0; i < widget->count(); ++i) {
    if (QString::compare(widget->item(i)->text(), name, Qt::CaseInsensitive) > 0) {
      row = i;
      break;
    }
  }
  widget->insertItem(row, name);
}

std::string CROWVANEDlg::ListItemText(source::SourceList list, int index) {
  QListWidgetItem* item = List(list)->item(index);
  return item ? ToStd(item->text()) : std::string();
}

std::optional<int> CROWVANEDlg::SelectedListItem(source::SourceList list) {
  const QList<QListWidgetItem*> selected = List(list)->selectedItems();
  if (selected.isEmpty()) return std::nullopt;
  return List(list)->row(selected.front());
}

void CROWVANEDlg::SelectListItemQuietly(source::SourceList list, int index) {
  QListWidget* widget = List(list);
  const QSignalBlocker quiet(widget);
  widget->setCurrentRow(index);
}

void CROWVANEDlg::SetListScrollExtent(source::SourceList list, int pixels) {
  // Qt lists size their scrolling to their widest item themselves; the extent is kept for
  // anyone who asks.
  scroll_extents_[List(list)] = pixels;
  List(list)->setProperty("scrollExtent", pixels);
}

int CROWVANEDlg::ListTextWidth(source::SourceList list, const std::string& text) {
  return List(list)->fontMetrics().horizontalAdvance(ToQt(text));
}

int CROWVANEDlg::ListAverageCharWidth(source::SourceList list) {
  return List(list)->fontMetrics().averageCharWidth();
}

void CROWVANEDlg::SetLabelText(source::SourceLabel label, const std::string& text) {
  (label == source::SourceLabel::kDatabaseCount ? database_count_ : table_count_)
      ->setText(ToQt(text));
}

void CROWVANEDlg::ShowSelectAll(bool shown) { select_all_->setVisible(shown); }

void CROWVANEDlg::UncheckSelectAll() {
  RunOnUi([this] { select_all_->setChecked(false); });
}

void CROWVANEDlg::ShowSelectionPage() {
  Apply(TransitionT1());
  SelectListItemQuietly(source::SourceList::kDatabases, 0);
  // The login fields are gone; the keyboard goes on in the list of tables.
  QWidget* next_focus = table_list_->count() > 0 ? static_cast<QWidget*>(table_list_)
                                                 : static_cast<QWidget*>(database_list_);
  next_focus->setFocus(Qt::OtherFocusReason);
  if (table_list_->count() > 0 && table_list_->currentRow() < 0) {
    const QSignalBlocker quiet(table_list_);
    table_list_->setCurrentRow(0, QItemSelectionModel::NoUpdate);
  }
}

std::string CROWVANEDlg::DesktopFolder() {
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  // A desktop folder that does not exist is not made; the destination goes home instead.
  if (desktop.isEmpty() || !QDir(desktop).exists()) return {};
  return ToStd(QDir::toNativeSeparators(desktop));
}

std::string CROWVANEDlg::HomeFolder() { return ToStd(QDir::toNativeSeparators(QDir::homePath())); }

// ---- convert::JobWindow ---------------------------------------------------------------------

QWidget* CROWVANEDlg::JobWidget(convert::JobControl control) const {
  return ControlWidget(static_cast<Control>(static_cast<int>(control)));
}

QProgressBar* CROWVANEDlg::Bar(convert::JobControl bar) const {
  return qobject_cast<QProgressBar*>(JobWidget(bar));
}

int CROWVANEDlg::TableCount() {
  int count = 0;
  RunOnUi([&] { count = table_list_->count(); });
  return count;
}

bool CROWVANEDlg::IsTableChecked(int index) {
  bool checked = false;
  RunOnUi([&] {
    if (QListWidgetItem* item = table_list_->item(index))
      checked = item->checkState() == Qt::Checked;
  });
  return checked;
}

void CROWVANEDlg::SetTableChecked(int index, bool checked) {
  RunOnUi([&] {
    const QSignalBlocker quiet(table_list_);
    if (QListWidgetItem* item = table_list_->item(index)) {
      item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
  });
}

std::string CROWVANEDlg::ControlText(convert::JobControl control) {
  std::string text;
  RunOnUi([&] {
    QWidget* widget = JobWidget(control);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      text = ToStd(edit->text());
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
      text = ToStd(label->text());
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      text = ToStd(button->text());
    }
  });
  return text;
}

void CROWVANEDlg::SetControlText(convert::JobControl control, const std::string& text) {
  RunOnUi([&] {
    QWidget* widget = JobWidget(control);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      edit->setText(ToQt(text));
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
      label->setText(ToQt(text));
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      button->setText(ToQt(text));
    }
  });
}

void CROWVANEDlg::SetCaption(const std::string& text) {
  RunOnUi([&] { setWindowTitle(ToQt(text)); });
}

void CROWVANEDlg::ShowControl(convert::JobControl control, bool shown) {
  RunOnUi([&] {
    if (QWidget* widget = JobWidget(control)) widget->setVisible(shown);
    // The window's own parts of the converting page come and go with the wait line; the
    // schema cannot change under a running job.
    if (control == convert::JobControl::kWaitText) {
      faithful_box_->setVisible(!shown);
      progress_details_->setVisible(shown);
    } else if (control == convert::JobControl::kConvertGreyed) {
      faithful_box_->setEnabled(!shown);
      faithful_schema_->setEnabled(!shown);
    }
  });
}

void CROWVANEDlg::EnableControl(convert::JobControl control, bool enabled) {
  RunOnUi([&] {
    if (QWidget* widget = JobWidget(control)) widget->setEnabled(enabled);
  });
}

void CROWVANEDlg::SetProgressPosition(convert::JobControl bar, int position) {
  RunOnUi([&] {
    // The upper bar is the window's own: set back, it waits for the job's first record.
    if (bar == convert::JobControl::kBusyBar) {
      ResetProgress();
      return;
    }
    if (QProgressBar* widget = Bar(bar)) widget->setValue(position);
  });
}

void CROWVANEDlg::SetProgressRange(convert::JobControl bar, int low, int high) {
  RunOnUi([&] {
    if (QProgressBar* widget = Bar(bar)) widget->setRange(low, high);
  });
}

void CROWVANEDlg::SetProgressStep(convert::JobControl bar, int step) {
  RunOnUi([&] {
    if (QProgressBar* widget = Bar(bar)) bar_steps_[widget] = step;
  });
}

void CROWVANEDlg::StepProgress(convert::JobControl bar) {
  RunOnUi([&] {
    QProgressBar* widget = Bar(bar);
    // Stepping the upper bar would look like a bar that restarts; it shows the table instead.
    if (!widget || bar == convert::JobControl::kBusyBar) return;
    // A bar that was never set to a position sits below its range; it steps from the bottom.
    const int position = std::max(widget->value(), widget->minimum());
    widget->setValue(
        StepProgressPosition(position, widget->minimum(), widget->maximum(), bar_steps_[widget]));
  });
}

void CROWVANEDlg::StartTimer1() {
  RunOnUi([this] { timer1_->start(); });
}

void CROWVANEDlg::StopTimer1() {
  RunOnUi([this] { timer1_->stop(); });
}

convert::MessageAnswer CROWVANEDlg::ShowMessage(const std::string& text, convert::MessageIcon icon,
                                                convert::MessageButtons buttons) {
  convert::MessageAnswer answer = convert::MessageAnswer::kOk;
  RunOnUi([&] {
    const bool yes_no = buttons == convert::MessageButtons::kYesNo;
    const BoxAnswer box = services_.ShowMessage(this, ToQt(text), ToBoxIcon(icon),
                                                yes_no ? BoxButtons::kYesNo : BoxButtons::kOk);
    if (yes_no)
      answer = box == BoxAnswer::kYes ? convert::MessageAnswer::kYes : convert::MessageAnswer::kNo;
  });
  return answer;
}

void CROWVANEDlg::ShowReport(const std::string& summary, const std::string& details,
                             convert::MessageIcon icon) {
  RunOnUi([&] {
    services_.ShowReport(
        this, EndReport{ToQt(summary), ToQt(details), ToBoxIcon(icon), destination_field_->text()});
    // The keys go back to the wizard, also where no window manager hands it the focus.
    activateWindow();
  });
}

void CROWVANEDlg::ShowProgress(const convert::JobProgress& progress) {
  RunOnUi([&] {
    meter_.Update(progress);
    meter_updated_ = std::chrono::steady_clock::now();
    RefreshProgress();
  });
}

void CROWVANEDlg::ResetProgress() {
  meter_ = convert::ProgressMeter();
  busy_bar_->setRange(0, 0);
  busy_bar_->SetText(QString());
  RefreshProgress();
}

void CROWVANEDlg::RefreshProgress() {
  details_shown_ = std::chrono::steady_clock::now();
  const bool faithful = faithful_schema_->isChecked();
  QStringList lines = {faithful ? QStringLiteral("Schema: faithful (MySQL types kept)")
                                : QStringLiteral("Schema: classic")};
  if (!meter_.started()) {
    progress_details_->setText(lines.join(QLatin1Char('\n')));
    return;
  }
  // The last record, its times carried on to now: a table that sends nothing for a while is
  // shown as slowing down, and the time spent keeps counting.
  convert::ProgressMeter now = meter_;
  convert::JobProgress carried = meter_.last();
  const auto since = std::chrono::steady_clock::now() - meter_updated_;
  carried.table_elapsed += since;
  carried.job_elapsed += since;
  now.Update(carried);

  using Phase = convert::JobProgress::Phase;
  const std::optional<int> percent = now.TablePercent();
  const bool steady =
      percent.has_value() &&
      (carried.phase == Phase::kCopying || carried.phase == Phase::kTableDone || carried.stopped);
  if (steady || carried.stopped) {
    busy_bar_->setRange(0, 100);
    busy_bar_->setValue(percent.value_or(0));
  } else {
    busy_bar_->setRange(0, 0);  // a busy indicator: no share of the table can be told
  }
  // A long table name gives way to the numbers after it.
  QString line = ToQt(convert::TableProgressLine(now));
  const QString table = ToQt(carried.table);
  const QFontMetrics metrics = busy_bar_->fontMetrics();
  const int room = busy_bar_->width() - 8;
  if (metrics.horizontalAdvance(line) > room && !table.isEmpty() && line.startsWith(table)) {
    const QString rest = line.mid(table.size());
    line = metrics.elidedText(table, Qt::ElideRight,
                              std::max(room - metrics.horizontalAdvance(rest), 0)) +
           rest;
  }
  busy_bar_->SetText(line);
  for (const std::string& line :
       {convert::PaceLine(now), convert::JobProgressLine(now), convert::JobTimeLine(now)}) {
    if (!line.empty()) lines << ToQt(line);
  }
  progress_details_->setText(lines.join(QLatin1Char('\n')));
}

}  // namespace rowvane::app
