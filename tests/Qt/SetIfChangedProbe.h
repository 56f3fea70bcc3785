#pragma once
// An observable object for the setter's tests.

#include <QObject>
#include <QString>

namespace corvel::test {

class SetIfChangedProbe : public QObject {
    Q_OBJECT
public:
    int count = 0;
    QString text;

signals:
    void countChanged();
    void textChanged();
};

} // namespace corvel::test
