// Qt widgets that behave as the platform's predefined controls where Qt's own differ.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

/// BS_GROUPBOX: a frame whose top line runs through the middle of its title, as the platform
/// draws it. Templates place the controls inside by that line; Qt's styles put the title above
/// the frame, which then runs into the first row of controls.
class GroupFrame : public QGroupBox {
    Q_OBJECT
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// BS_CHECKBOX: the program, not the click, decides the check state.
class ManualCheckBox : public QCheckBox {
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;

protected:
    void nextCheckState() override {}
};

/// BS_CHECKBOX | BS_PUSHLIKE: a check box drawn as a push button, pressed in while checked.
class PushLikeCheckBox : public QPushButton {
    Q_OBJECT
public:
    explicit PushLikeCheckBox(const QString& text, QWidget* parent);

protected:
    void nextCheckState() override {}
};

/// BS_AUTORADIOBUTTON: a click checks it and clears the other automatic radio buttons of its
/// group. Groups run from a WS_GROUP control to the next one in template order, which Qt's
/// exclusivity by parent cannot express.
class AutoRadioButton : public QRadioButton {
    Q_OBJECT
public:
    explicit AutoRadioButton(const QString& text, QWidget* parent);

protected:
    void nextCheckState() override;
};

/// CBS_DROPDOWNLIST: tells its dialog before the list drops down and after it has closed up.
class DropDownList : public QComboBox {
    Q_OBJECT
public:
    explicit DropDownList(QWidget* parent);

    bool IsDropped() const { return m_dropped; }
    /// CB_SHOWDROPDOWN: opens or closes the list, with the notifications.
    void ShowDropDown(bool show);
    /// True while the program itself changes the list or the selection (no CBN_SELCHANGE).
    bool InProgramChange() const { return m_programChange > 0; }

    /// Marks the changes made while it lives as the program's.
    class ProgramChange {
    public:
        explicit ProgramChange(DropDownList& list) : m_list(list) { ++m_list.m_programChange; }
        ~ProgramChange() { --m_list.m_programChange; }
        ProgramChange(const ProgramChange&) = delete;
        ProgramChange& operator=(const ProgramChange&) = delete;

    private:
        DropDownList& m_list;
    };

protected:
    void showPopup() override;
    void hidePopup() override;

private:
    bool m_dropped = false;
    bool m_closingOnRequest = false;
    int m_programChange = 0;
};
