// Prints the largest label sheet the bounds allow (50 x 50 labels of 1 mm, each with its code under the bars and
// three text lines) on many pages to the PDF printer through the label screen, offscreen. Prints milliseconds and
// the process's peak memory before and after, which must stay about one page's worth whatever the page count, and
// exits 1 when a result is wrong (a message shown, no file, the numbering not moved on by every label).
//
//   QT_QPA_PLATFORM=offscreen build/bench/label_bench [--pages N]

#include "catalogue/barcode_form.h"
#include "platform/dialogs.h"
#include "platform/print_output.h"
#include "support/largest_label_sheet.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace {

long peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

int intOption(int argc, char** argv, const char* name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::atoi(argv[i + 1]);
    return fallback;
}

// Names the PDF file when asked; any other question is a wrong result.
class PdfFileAnswer : public DialogHost
{
public:
    explicit PdfFileAnswer(QString path) : m_path(std::move(path)) {}
    DialogAnswer ask(const DialogQuestion& question, QWidget*) override
    {
        if (question.kind == DialogKind::saveFile)
            return DialogAnswer::withFile(m_path, question.filter);
        std::printf("wrong: asked \"%s\"\n", question.text.toStdString().c_str());
        wrong = true;
        return DialogAnswer::ok;
    }
    bool wrong = false;

private:
    QString m_path;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int pages = intOption(argc, argv, "--pages", 1000);
    constexpr int kLabelsPerPage = 50 * 50;
    QTemporaryDir dir;
    QDir::setCurrent(dir.path()); // no label settings file of the machine's is read
    const QString pdf = dir.filePath(QStringLiteral("labels.pdf"));
    PdfFileAnswer answers(pdf);
    const DialogHostScope scope(answers);

    TBarCodeForm form(nullptr);
    fillLargestLabelSheet(form, pages);
    form.printer->setCurrentIndex(form.printer->findText(pdfPrinterName()));
    form.refreshClick();

    const long before = peakRssMb();
    QElapsedTimer timer;
    timer.start();
    form.printClick();
    const qint64 ms = timer.elapsed();
    std::printf("%d pages of %d labels to the PDF printer   %8lld ms   peak memory %ld MB -> %ld MB   %lld bytes\n",
                pages, kLabelsPerPage, static_cast<long long>(ms), before, peakRssMb(),
                static_cast<long long>(QFileInfo(pdf).size()));

    bool right = !answers.wrong;
    if (QFileInfo(pdf).size() <= 0) {
        std::printf("wrong: no PDF file\n");
        right = false;
    }
    const QString next = QString::number(1 + pages * kLabelsPerPage);
    if (form.value->text() != next) {
        std::printf("wrong: the next start value is %s, not %s\n", form.value->text().toStdString().c_str(),
                    next.toStdString().c_str());
        right = false;
    }
    return right ? 0 : 1;
}
