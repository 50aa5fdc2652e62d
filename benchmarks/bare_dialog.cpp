// bare-dialog: a plain Qt dialog with a few controls and nothing else, the baseline that the
// programs' start-up time and memory are compared with.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle("Bare dialog");
    auto* group = new QGroupBox("Group", &dialog);
    auto* row = new QHBoxLayout(group);
    row->addWidget(new QComboBox(group));
    row->addWidget(new QLineEdit(group));
    row->addWidget(new QPushButton("Button", group));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(group);
    layout->addWidget(new QPushButton("Close", &dialog));
    return dialog.exec();
}
