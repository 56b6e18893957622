/*
 * Three link labels and a close button: the first label opens Form4, the second shows a message,
 * the third opens AboutBox, the dialogs by exec. The constructor fixes the window at its designed
 * size and wires each label's click and a digit shortcut to one handler.
 */
#include "ui/Unit2.h"

#include "components/Design.h"
#include "components/Dispatch.h"
#include "components/MessageBox.h"
#include "ui/Unit3.h"
#include "ui/Unit4.h"

#include <QShortcut>

#include <utility>

using namespace pikora;

TForm2* Form2 = nullptr;

TForm2::TForm2(QWidget* parent) : TDialogForm(parent)
{
    ui.setupUi(this);
    applyDesign(this);
    // Fixed at the size the design leaves, so the dialog cannot be resized.
    setFixedSize(size());
    ui.BitBtn1->setFocus();

    connectHandler(ui.Label1, &TLabel::OnClick, this, &TForm2::Label1Click);
    connectHandler(ui.Label2, &TLabel::OnClick, this, &TForm2::Label2Click);
    connectHandler(ui.Label3, &TLabel::OnClick, this, &TForm2::Label3Click);
    connectHandler(ui.BitBtn1, &QPushButton::clicked, this, &TForm2::BitBtn1Click);

    // The links take no focus; without a mouse, the keys 1, 2 and 3 follow them.
    const std::pair<TLabel*, void (TForm2::*)()> links[]
        = {{ui.Label1, &TForm2::Label1Click}, {ui.Label2, &TForm2::Label2Click}, {ui.Label3, &TForm2::Label3Click}};
    int number = 1;
    for (const auto& [label, handler] : links) {
        // Numbered in array order: Label1 gets 1, Label3 gets 3.
        const QString key = QString::number(number++);
        connectHandler(new QShortcut(QKeySequence(key), this), &QShortcut::activated, this, handler);
        label->setProperty("accessKey", key);
    }
}

void TForm2::Label1Click()
{
    Form4->exec();
}

void TForm2::Label2Click()
{
    ShowMessage(QStringLiteral("見たら分かるでしょうが、ボタン押すだけです。"));
}

void TForm2::Label3Click()
{
    AboutBox->exec();
}

void TForm2::BitBtn1Click()
{
    close();
}
