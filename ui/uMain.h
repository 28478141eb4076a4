#pragma once

// The tool's one window: the pasted text above, the document below, "Converter" and "Salvar".

#include "conversion/resultstream.h"

#include <QWidget>

class QLabel;
class QPushButton;
class SaveDialog;
class TextBox;

class TFormDescompressao : public QWidget
{
    Q_OBJECT

public:
    explicit TFormDescompressao(QWidget* parent = nullptr);

    TextBox* texto;
    QPushButton* btnConverter;
    SaveDialog* SaveDialog1;
    TextBox* resultado;
    QLabel* Label1;
    QLabel* Label2;
    QPushButton* btnSalvar;

    // "Converter": the text of `texto` decoded into `resultado`, which is emptied first.
    void btnConverterClick(QObject* Sender);
    // "Salvar": the text of `resultado` saved under the name chosen in SaveDialog1, which keeps
    // that name for the next time.
    void btnSalvarClick(QObject* Sender);

protected:
    // The first show keeps the designed size where it fits the screen's work area, and fits
    // that area otherwise, frame included once the window manager has placed the window.
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The decoding road for `texto`; `resultStream` receives the document's bytes, or nothing
    // when the text cannot be decoded. Gives whether the text held the whole document.
    Ending Descomprimir(const QString& pastedText, ResultStream& resultStream);

    // The window, frame and all, shrunk and moved onto the screen's work area where it is not.
    void fitWorkArea();

    bool shownBefore_ = false;
};
