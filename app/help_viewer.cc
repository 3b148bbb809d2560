// The help page in a text browser of its own, sized to fit the screen.
#include "app/help_viewer.h"

#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>

namespace rowvane::app {

// Shows a local HTML file in a read-only browser with a Close button, all set up in the
// constructor. The dialog opens on the parent's screen size, or the primary screen's when there is
// no parent, and the user can resize or maximize it.
HelpViewer::HelpViewer(QWidget* parent, const QString& path)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMaximizeButtonHint) {
  setObjectName(QStringLiteral("helpViewer"));
  setWindowTitle(QStringLiteral("Rowvane Help"));
  setSizeGripEnabled(true);
  auto* text = new QTextBrowser(this);
  text->setObjectName(QStringLiteral("helpText"));
  text->setOpenExternalLinks(true);
  // The type is stated, so the page is read as HTML whatever its file name ends in.
  text->setSource(QUrl::fromLocalFile(path), QTextDocument::HtmlResource);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // Close has the reject role in a QDialogButtonBox, so it arrives as rejected() and not as
  // accepted().
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text, 1);
  layout->addWidget(buttons);
  QSize size(760, 620);
  if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
    const QSize room = screen->availableGeometry().size() - QSize(60, 80);
    // The minimum is applied last and wins. An available area of 1024 by 600 leaves room for 964
    // by 520, giving 760 by 520; a tiny screen still gets 320 by 240.
    size = size.boundedTo(room).expandedTo(QSize(320, 240));
  }
  resize(size);
  // Lets the arrow and page keys scroll the text at once.
  text->setFocus();
}

}  // namespace rowvane::app
