# Precompiled headers. Most of a translation unit's time went to parsing the
# same standard, Qt and QCoro headers again (a 500-line screen file is some
# 270,000 lines once preprocessed), so each target precompiles the ones its
# layer uses everywhere. A target names its layer:
#   std      the core (no Qt)
#   qtcore   Qt Core, QCoro
#   qtgui    + Qt Gui (pictures, painting)
#   widgets  + Qt Widgets
option(CORVEL_PCH "Precompile the headers every target uses" ON)

set(CORVEL_PCH_std
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdlib> <cstring>
  <exception> <filesystem> <fstream> <functional> <limits> <map> <memory>
  <mutex> <optional> <set> <span> <sstream> <stdexcept> <string> <string_view>
  <thread> <unordered_map> <utility> <variant> <vector>
  <fmt/format.h> <nlohmann/json.hpp>)
set(CORVEL_PCH_qtcore ${CORVEL_PCH_std}
  <QObject> <QString> <QStringList> <QByteArray> <QList> <QHash> <QUrl>
  <QPointer> <QTimer> <QDateTime> <QFile> <QDir> <QCoreApplication>
  <QThreadPool> <QFuture> <QtConcurrent/QtConcurrentRun>
  <qcoro/qcorotask.h> <qcoro/qcorofuture.h>)
set(CORVEL_PCH_qtgui ${CORVEL_PCH_qtcore}
  <QColor> <QImage> <QPainter> <QPainterPath> <QPixmap> <QFont> <QFontMetricsF>
  <QTransform> <QGuiApplication>)
set(CORVEL_PCH_widgets ${CORVEL_PCH_qtgui}
  <QWidget> <QApplication> <QLabel> <QPushButton> <QToolButton> <QVBoxLayout>
  <QHBoxLayout> <QGridLayout> <QLineEdit> <QCheckBox> <QComboBox> <QMenu>
  <QAction> <QScrollArea> <QStackedWidget> <QProgressBar> <QDialog>
  <QMessageBox> <QMouseEvent> <QPaintEvent> <QResizeEvent> <QAbstractItemModel>
  <QListView> <QSplitter>)
set(CORVEL_PCH_gtest <gtest/gtest.h> <gmock/gmock.h>)

function(corvel_precompile target layer)
  if(NOT CORVEL_PCH)
    return()
  endif()
  set(headers ${CORVEL_PCH_${layer}})
  if(ARGN)
    list(APPEND headers ${ARGN})
  endif()
  # Every target is C++ only.
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
