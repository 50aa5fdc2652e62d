// The top-level widget of a dialog: turns the window's Qt events into the dialog's messages.
#pragma once

#include <QWidget>

class DialogWidget : public QWidget {
    Q_OBJECT
public:
    DialogWidget(QWidget* parent, Qt::WindowFlags flags);

protected:
    /// Installed on every control: the dialog's keys come before the control's own handling.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    /// Tab and Shift+Tab follow the template's order, not Qt's focus chain.
    bool focusNextPrevChild(bool next) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
