// The About box: layout in dialog units, colours, the hand cursor over links, link clicks.
#include "app/about_dlg.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include "app/artwork.h"
#include "app/ui_services.h"
#include "app/window_rules.h"

namespace rowvane::app {
namespace {

// Builds the About box and turns clicks on its address labels into opened links. The constructor
// places each control through dialog units, makes the labels with AddLabel and installs the dialog
// as event filter on the three link labels. A left-button release on one of them reaches
// eventFilter, which passes the label to OpenLink. That method tells the links apart by comparing
// the pointer with the stored label members and hands the URL to the UI services, with a callback
// that shows the address instead.
void Place(QWidget* widget, int x, int y, int width, int height) {
  const PixelRect r = DialogRectToPixels(x, y, width, height);
  widget->setGeometry(r.x, r.y, r.width, r.height);
}

}  // namespace

// Each macro must expand to a string literal, since QStringLiteral builds its data at compile
// time.
AboutLinks BuildAboutLinks() {
  return {QStringLiteral(ROWVANE_SUPPORT_MAIL), QStringLiteral(ROWVANE_WEB_SITE),
          QStringLiteral(ROWVANE_SECOND_WEB_SITE)};
}

// The services are held by reference, so they must outlive the box; the links are the box's own
// copy.
CAboutDlg::CAboutDlg(QWidget* parent, UiServices& services, AboutLinks links)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      services_(services),
      links_(std::move(links)) {
  setObjectName(QStringLiteral("aboutBox"));
  setWindowTitle(QStringLiteral("Rowvane"));
  setFont(AboutFont());
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, kWindowColor);
  palette.setColor(QPalette::WindowText, Qt::black);
  setPalette(palette);
  setAutoFillBackground(true);
  const PixelRect box = DialogRectToPixels(0, 0, 283, 90);
  setFixedSize(box.width, box.height);

  // Controls in template order; only OK takes the focus.
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setDefault(true);
  Place(ok, 227, 72, 50, 16);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* logo = new QLabel(this);
  logo->setObjectName(QStringLiteral("aboutLogo"));
  const QPixmap logo_image = RenderImage("logo_up");
  logo->setPixmap(logo_image);
  // Only the corner of this rectangle is used. The label takes its size from the image in logical
  // pixels, so a 200-pixel-wide pixmap at ratio 2 gets a label 100 wide. A missing image leaves it
  // 0 by 0.
  const PixelRect logo_place = DialogRectToPixels(8, 8, 65, 60);
  logo->setGeometry(logo_place.x, logo_place.y, logo_image.deviceIndependentSize().toSize().width(),
                    logo_image.deviceIndependentSize().toSize().height());

  QLabel* title = AddLabel(QStringLiteral("Rowvane"), 95, 12, 186, 8);
  title->setObjectName(QStringLiteral("aboutTitle"));
  QLabel* version = AddLabel(QString::fromLatin1(kVersionText), 126, 22, 64, 8);
  version->setObjectName(QStringLiteral("aboutVersion"));
  AddLabel(QStringLiteral("MySQL to MS Access"), 115, 32, 78, 8);
  QLabel* email = AddLabel(QStringLiteral("Email:"), 95, 43, 22, 8);
  mail_link_ = AddLabel(links_.support_mail, 117, 43, 92, 8);
  web_link_ = AddLabel(links_.web_site, 95, 54, 101, 8);
  second_web_link_ = AddLabel(links_.second_web_site, 95, 63, 120, 8);
  mail_link_->setObjectName(QStringLiteral("mailLink"));
  web_link_->setObjectName(QStringLiteral("webLink"));
  second_web_link_->setObjectName(QStringLiteral("secondWebLink"));
  // The caption goes with its address; the loop below hides only the link labels themselves.
  email->setVisible(!links_.support_mail.isEmpty());

  const QCursor hand = HandCursor();
  for (QLabel* link : {mail_link_, web_link_, second_web_link_}) {
    QPalette link_palette = link->palette();
    link_palette.setColor(QPalette::WindowText, kLinkColor);
    link->setPalette(link_palette);
    link->setCursor(hand);
    link->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // QLabel has no clicked signal, so the dialog watches the label's events itself.
    link->installEventFilter(this);
    link->setVisible(!link->text().isEmpty());
  }
  ok->setFocus();
}

QLabel* CAboutDlg::AddLabel(const QString& text, int x, int y, int width, int height) {
  auto* label = new QLabel(text, this);
  // Plain text keeps Qt from reading an address or title as rich text.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setAutoFillBackground(true);
  Place(label, x, y, width, height);
  return label;
}

// Qt delivers the release to the label that was pressed, even when the pointer has left it. The
// rectangle test therefore lets the user cancel by dragging off: a release at x = -3 opens nothing
// and goes on to QDialog.
bool CAboutDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    auto* label = qobject_cast<QLabel*>(watched);
    if (label && mouse->button() == Qt::LeftButton &&
        label->rect().contains(mouse->position().toPoint())) {
      OpenLink(label);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void CAboutDlg::OpenLink(QLabel* label) {
  QUrl url;
  if (label == mail_link_) {
    // The scheme is added only here, so the label and the fallback message show the bare address.
    url = QUrl(QStringLiteral("mailto:") + links_.support_mail);
  } else if (label == web_link_) {
    url = QUrl(links_.web_site);
  } else if (label == second_web_link_) {
    url = QUrl(links_.second_web_site);
  } else {
    return;
  }
  // Without a mail program or a browser the click would do nothing; the address is given
  // instead, to copy.
  QPointer<CAboutDlg> self(this);
  // Both values are taken now and captured by copy, so the callback needs no label.
  const QString address = label->text();
  const bool mail = label == mail_link_;
  services_.OpenUrl(url, [self, address, mail] {
    // The QPointer turns null once the box is destroyed, and the callback then does nothing.
    if (!self) return;
    self->services_.ShowMessage(
        self,
        QStringLiteral("No %1 on this computer is set up to open this address:\n%2")
            .arg(mail ? QStringLiteral("mail program") : QStringLiteral("web browser"), address),
        BoxIcon::kInformation, BoxButtons::kOk);
  });
}

}  // namespace rowvane::app
