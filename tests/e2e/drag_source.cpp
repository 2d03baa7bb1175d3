// SPDX-License-Identifier: MIT
// A window titled "Drag source" that drags the files named on its command
// line, as a file manager does, once a mouse button goes down on it; it ends
// two seconds after the drop, with 0 when something took the files and 1
// when not.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace {

class DragSource : public QWidget {
 public:
  explicit DragSource(QList<QUrl> urls) : urls_(std::move(urls)) {
    setWindowTitle(QStringLiteral("Drag source"));
    resize(120, 80);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    auto* mime = new QMimeData;
    mime->setUrls(urls_);
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    const Qt::DropAction done = drag->exec(Qt::CopyAction);
    // Under X the drag ends as the drop is sent; the target fetches the
    // files after that, from this process, which must stay a moment.
    const int status = done == Qt::IgnoreAction ? 1 : 0;
    QTimer::singleShot(2000, [status] { QCoreApplication::exit(status); });
  }

 private:
  QList<QUrl> urls_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QList<QUrl> urls;
  for (const QString& path : QCoreApplication::arguments().mid(1))
    urls.append(QUrl::fromLocalFile(path));
  DragSource source(urls);
  source.show();
  return QApplication::exec();
}
