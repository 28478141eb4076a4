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
    // that area otherwise.
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // What the decoding road gives for `texto`: the document's text, read in the locale's code
    // page, and whether the text held the whole document. Raises what decodeBase64Gzip raises,
    // and then gives nothing.
    struct Decompressed
    {
        QString text;
        Ending ending = Ending::Whole;
    };
    static Decompressed Descomprimir(const QString& pastedText);

    bool shownBefore_ = false;
};
