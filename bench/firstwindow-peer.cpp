// The start-up benchmark's peer: a plain Qt Widgets program that opens one
// window with a list, as the library's first window does.
#include <QApplication>
#include <QListWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QListWidget list;
    for (int i = 0; i < 20; ++i)
        list.addItem(QStringLiteral("Élément %1").arg(i + 1));
    list.resize(1100, 700);
    list.show();
    return QApplication::exec();
}
