// The end box: layout, bounded size, saving the report and opening the destination's folder.
#include "app/end_box.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>
#include <utility>

namespace rowvane::app {
namespace {

// The box's first size; it never starts taller than the screen leaves room for, and the user
// may make it larger.
constexpr int kBoxWidth = 620;
// The box starts at most this tall, and the summary's share is taken from it too: 520 * 2 / 5 caps
// the summary area at 208 pixels, even on a screen that makes the box start shorter.
constexpr int kBoxHeight = 520;
// Height left free on the screen. With 600 pixels available the box still gets its full 520; with
// 500 it starts at 420.
constexpr int kScreenMargin = 80;

// The style's picture for a message icon; none for kNone.
QPixmap IconPicture(const QWidget* widget, BoxIcon icon) {
  // Set before the switch, so kInformation needs no assignment of its own and the picture is
  // defined whichever case runs.
  QStyle::StandardPixmap picture = QStyle::SP_MessageBoxInformation;
  switch (icon) {
    case BoxIcon::kNone:
      return {};
    case BoxIcon::kInformation:
      break;
    case BoxIcon::kWarning:
      picture = QStyle::SP_MessageBoxWarning;
      break;
    case BoxIcon::kError:
      picture = QStyle::SP_MessageBoxCritical;
      break;
    case BoxIcon::kQuestion:
      picture = QStyle::SP_MessageBoxQuestion;
      break;
  }
  // The style is asked for the size it uses in its own message boxes, so the icon here matches
  // theirs.
  const int size = widget->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, widget);
  return widget->style()->standardIcon(picture, nullptr, widget).pixmap(size, size);
}

}  // namespace

// Works on the path's text alone, so the file need not exist. "/data/shop.mdb" gives "/data", and
// a relative path is resolved against the current directory.
QString DestinationFolderOf(const QString& destination) {
  if (destination.isEmpty()) return QDir::homePath();
  return QFileInfo(destination).absolutePath();
}

// completeBaseName() drops only the last suffix, so "shop.v2.mdb" proposes "shop.v2-report.txt".
QString ProposedReportPath(const QString& destination) {
  const QString name =
      destination.isEmpty() ? QStringLiteral("rowvane") : QFileInfo(destination).completeBaseName();
  // The name can be empty even when the destination is not: ".mdb" has nothing before its last
  // dot. The program's name then stands in, so the proposal never starts with a bare
  // "-report.txt".
  return QDir(DestinationFolderOf(destination))
      .filePath((name.isEmpty() ? QStringLiteral("rowvane") : name) +
                QStringLiteral("-report.txt"));
}

// Builds every widget from report_, because the parameter has been moved from by the time the body
// runs. Empty parts of the report keep their widgets, which are hidden or disabled instead.
// SaveReport() and OpenFolder() later read the same report_.
EndBox::EndBox(QWidget* parent, UiServices& services, EndReport report)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      services_(services),
      report_(std::move(report)) {
  setObjectName(QStringLiteral("endBox"));
  setWindowTitle(QString::fromLatin1(kMessageTitle));
  setSizeGripEnabled(true);

  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("endIcon"));
  icon->setPixmap(IconPicture(this, report_.icon));
  icon->setAlignment(Qt::AlignTop);

  // The summary scrolls too, so that however many findings it lists the box keeps its size.
  auto* summary = new QLabel(report_.summary);
  summary->setObjectName(QStringLiteral("endSummary"));
  // QLabel would otherwise guess the format, and a summary containing something like "<b>" could
  // be shown as markup instead of text.
  summary->setTextFormat(Qt::PlainText);
  summary->setWordWrap(true);
  summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
  summary->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* summary_area = new QScrollArea(this);
  summary_area->setObjectName(QStringLiteral("endSummaryArea"));
  // The label was created without a parent; the scroll area takes ownership of it here.
  summary_area->setWidget(summary);
  // Lets the label follow the width of the viewport, which its word wrap needs.
  summary_area->setWidgetResizable(true);
  summary_area->setFrameShape(QFrame::NoFrame);
  // As tall as the summary, up to two fifths of the box.
  const int summary_height =
      std::min(summary->heightForWidth(kBoxWidth - 100) + 4, kBoxHeight * 2 / 5);
  // The icon's height is the lower limit, applied last. With a 48 pixel icon, a summary needing 20
  // pixels gets 48, one needing 100 gets 104, and one needing 300 gets 208 and scrolls.
  summary_area->setFixedHeight(std::max(summary_height, icon->sizeHint().height()));

  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addWidget(summary_area, 1);

  auto* file = new QLabel(
      report_.destination.isEmpty() ? QString() : QStringLiteral("File: ") + report_.destination,
      this);
  file->setObjectName(QStringLiteral("endFile"));
  file->setTextFormat(Qt::PlainText);
  file->setTextInteractionFlags(Qt::TextSelectableByMouse);
  file->setVisible(!report_.destination.isEmpty());

  auto* details = new QPlainTextEdit(this);
  details->setObjectName(QStringLiteral("endDetails"));
  details->setReadOnly(true);
  details->setPlainText(report_.details);
  // Each line of the report stays on one line; long ones scroll sideways.
  details->setLineWrapMode(QPlainTextEdit::NoWrap);
  details->setMinimumHeight(120);
  details->setVisible(!report_.details.isEmpty());

  // Starts empty and is filled by SaveReport() after a successful save, so the confirmation
  // appears in the box itself rather than in another message.
  saved_ = new QLabel(this);
  saved_->setObjectName(QStringLiteral("endSaved"));
  saved_->setTextFormat(Qt::PlainText);

  auto* open_folder = new QPushButton(QStringLiteral("Open &Folder"), this);
  open_folder->setObjectName(QStringLiteral("openFolderButton"));
  // Push buttons in a dialog are auto-default unless told otherwise: one with the focus would take
  // Enter away from OK.
  open_folder->setAutoDefault(false);
  open_folder->setEnabled(!report_.destination.isEmpty());
  auto* save = new QPushButton(QStringLiteral("&Save Report..."), this);
  save->setObjectName(QStringLiteral("saveReportButton"));
  save->setAutoDefault(false);
  // SaveReport() writes only the details, so without them there is nothing to save.
  save->setEnabled(!report_.details.isEmpty());
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setObjectName(QStringLiteral("okButton"));
  ok_->setDefault(true);  // Enter closes the box, also after a save

  auto* buttons = new QHBoxLayout;
  // The stretch gives the spare width to the saved message and keeps the buttons together at the
  // far end.
  buttons->addWidget(saved_, 1);
  buttons->addWidget(open_folder);
  buttons->addWidget(save);
  buttons->addWidget(ok_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(file);
  layout->addWidget(details, 1);
  layout->addLayout(buttons);

  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  // Unlike OK, this button and Open Folder do not end the dialog, so both can be used before it is
  // closed.
  connect(save, &QPushButton::clicked, this, [this] { SaveReport(); });
  connect(open_folder, &QPushButton::clicked, this, [this] { OpenFolder(); });

  int height = kBoxHeight;
  // Measures the screen the parent is on, which may not be the primary one. If there is no screen
  // to ask, the height stays at 520.
  if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
    height = std::min(height, screen->availableGeometry().height() - kScreenMargin);
  }
  // The lower limit wins over the screen margin: 300 available pixels leave 220, and the box still
  // opens 240 tall.
  resize(kBoxWidth, std::max(height, 240));
  ok_->setFocus();
}

void EndBox::SaveReport() {
  const QString path = services_.SaveFileName(this, QStringLiteral("Save Report"),
                                              ProposedReportPath(report_.destination),
                                              QStringLiteral("Text(*.txt)"), QStringLiteral("txt"));
  // An empty path means that no file was chosen; nothing is written and no message appears.
  if (!path.isEmpty()) {
    QFile file(path);
    // The checks run in order and stop at the first failure. QFile buffers what it is given, so a
    // full disk may show up only in flush(); without that call the box could report a save that
    // had not reached the file.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
        file.write(report_.details.toUtf8()) >= 0 && file.flush()) {
      saved_->setText(QStringLiteral("Report saved to %1").arg(path));
    } else {
      services_.ShowMessage(this, QStringLiteral("The report could not be saved to %1.").arg(path),
                            BoxIcon::kError, BoxButtons::kOk);
    }
  }
  // Reached after a save, a failure or a cancel alike, so the next Enter closes the box.
  ok_->setFocus();
}

// The button is enabled only when there is a destination, so the home folder fallback of
// DestinationFolderOf() does not come into play here.
void EndBox::OpenFolder() {
  const QString folder = DestinationFolderOf(report_.destination);
  // The callback may run after the box is gone. QPointer becomes null when the box is destroyed,
  // which the callback checks before it touches services_ through it; the folder is captured by
  // copy for the same reason.
  QPointer<EndBox> self(this);
  services_.OpenUrl(QUrl::fromLocalFile(folder), [self, folder] {
    if (!self) return;
    self->services_.ShowMessage(
        self,
        QStringLiteral("No program on this computer is set up to show folders. The file is in "
                       "%1.")
            .arg(folder),
        BoxIcon::kInformation, BoxButtons::kOk);
  });
  ok_->setFocus();
}

}  // namespace rowvane::app
