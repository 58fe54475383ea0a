/*
 * Prints HTML either to a printer chosen in a dialog or to a PDF file, by turning it into a
 * rich-text document and paginating it with PagePrinter. Both entry points wrap their work in a
 * closure that returns success and fills an Error, and hand it to perform. perform queues the
 * closure on one long-lived print thread, so jobs run there in the order they were queued.
 * Failures are logged on that thread, and the completion runs on the main queue. printHTMLToDevice
 * does the shared preparation and paints with CSS pixels as the layout unit.
 */
#include "Export/PrintingWebView.h"

#include "Dispatch.h"
#include "Export/PagePrinter.h"
#include "Export/RichTextPage.h"
#include "kit/DialogFolder.h"
#include "Log.h"
#include "text/HtmlImport.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QImage>
#include <QLocale>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QThread>

#include <memory>

namespace {

// A CSS pixel is 1/96 inch and a point 1/72 inch, so 72 / 96 = 0.75 points per CSS pixel.
constexpr double PointsPerCssPixel = 0.75;
const char* const PrintErrorDomain = "BrindlewickPrintErrorDomain";

// The thread every page is laid out and painted on. Rich-text documents start timers, so it runs an
// event loop; a queued call on its one receiver runs after those queued before it.
QObject& renderer()
{
    // Built once, on the first call; the static's initialisation is thread-safe, so concurrent
    // first callers share one thread.
    static QObject* const receiver = [] {
        auto* thread = new QThread;
        thread->setObjectName(QStringLiteral("print"));
        thread->start();
        auto* object = new QObject;
        object->moveToThread(thread);
        // At application teardown the thread's loop is stopped and waited for before the receiver
        // and thread are deleted, so no queued job is still running while they go.
        qAddPostRoutine([] {
            QThread* running = renderer().thread();
            running->quit();
            running->wait();
            delete &renderer();
            delete running;
        });
        return object;
    }();
    return *receiver;
}

// A 1-pixel image whose resolution is the CSS one: the page is measured in CSS pixels.
QImage cssPixelDevice()
{
    QImage pixel(1, 1, QImage::Format_Mono);
    // 96 dots per inch divided by 0.0254 metres per inch gives about 3779.5, rounded to 3780 dots
    // per metre.
    const int dotsPerMeter = qRound(96 / 0.0254);
    pixel.setDotsPerMeterX(dotsPerMeter);
    pixel.setDotsPerMeterY(dotsPerMeter);
    return pixel;
}

QPageSize defaultPaper()
{
    // Only the US measurement system gets Letter; every other locale gets A4.
    return QPageSize(QLocale::system().measurementSystem() == QLocale::ImperialUSSystem ? QPageSize::Letter : QPageSize::A4);
}

Error printError(const QString& description)
{
    return Error::make(QString::fromLatin1(PrintErrorDomain), 1, description);
}

bool writePDF(const QString& html, const QString& path, Error& error)
{
    // QSaveFile writes to a temporary file and replaces `path` only on commit, so a failed layout
    // leaves any existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = printError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    bool painted = false;
    {
        QPdfWriter writer(&file);
        writer.setCreator(QStringLiteral("Brindlewick"));
        writer.setPageSize(defaultPaper());
        // The sheet is used whole; PagePrinter keeps its own 72-point margins inside it.
        writer.setPageMargins(QMarginsF());
        painted = PrintingWebView::printHTMLToDevice(html, writer);
    }
    if (!painted) {
        error = printError(QStringLiteral("Cannot lay out the PDF for %1").arg(path));
        return false;
    }
    if (!file.commit()) {
        error = printError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

} // namespace

void PrintingWebView::printHTML(const QString& html, QWidget* parent)
{
    // Shared with the render closure, which runs later on the print thread after this function has
    // returned.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setPageMargins(QMarginsF(PagePrinter::MarginPoints, PagePrinter::MarginPoints, PagePrinter::MarginPoints,
                                      PagePrinter::MarginPoints),
                            QPageLayout::Point);
    // Full-page mode puts the painter's origin at the sheet's corner, which PagePrinter's margins
    // assume.
    printer->setFullPage(true);
    QPrintDialog dialog(printer.get(), parent);
    DialogFolder::preparePrintDialog(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return;
    DialogFolder::rememberPrintDirectory(*printer);
    const auto render = [printer, html](Error& error) {
        if (printHTMLToDevice(html, *printer))
            return true;
        error = printError(QStringLiteral("Cannot print to %1").arg(printer->printerName()));
        return false;
    };
    // No completion is given, so a failed print is only logged.
    perform(PrintingWebViewActionPrint, render, {});
}

void PrintingWebView::htmlWritePDFToURL(const QString& html, const QString& path, Completion completion)
{
    perform(PrintingWebViewActionSaveAsPDF, [html, path](Error& error) { return writePDF(html, path, error); },
            std::move(completion));
}

bool PrintingWebView::printHTMLToDevice(const QString& html, QPagedPaintDevice& device)
{
    HtmlImport::ClosedDocument document;
    QImage layoutDevice = cssPixelDevice();
    // cmark ends a code block with a line feed, which Qt would show as one more shaded line.
    QString page = HtmlImport::withPercentLineHeights(RichTextPage::withNestingCapped(html));
    page.replace(QStringLiteral("\n</code></pre>"), QStringLiteral("</code></pre>"));
    // Nothing here is undone: without the record every later edit of the copy costs less.
    document.setUndoRedoEnabled(false);
    RichTextPage::setHtmlInPieces(document, page, RichTextPage::PieceLength);
    RichTextPage::showImagesAsText(document);
    // Half the width stays for the text, however deep it lies.
    RichTextPage::limitIndentation(document, PagePrinter::bodySize(device, PointsPerCssPixel).width() / 2);
    document.setDocumentMargin(0);
    // The 96-dpi image measures the layout in CSS pixels, so the document is laid out once in
    // those units before it is paginated.
    return PagePrinter::print(document, device, PointsPerCssPixel, {}, &layoutDevice);
}

void PrintingWebView::perform(PrintingWebViewAction action, const std::function<bool(Error&)>& render,
                              Completion completion)
{
    // The lambda captures copies of `render` and the completion, so both outlive the caller's
    // arguments.
    QMetaObject::invokeMethod(&renderer(), [action, render, completion = std::move(completion)] {
        Error error;
        const bool success = render(error);
        if (!success && action == PrintingWebViewActionSaveAsPDF)
            LogError("print:pdf failed %1", error.localizedDescription());
        else if (!success)
            LogError("print:print failed %1", error.localizedDescription());
        // The completion is called on the main queue, with `success` and `error` copied, and only
        // when one was given.
        DispatchQueue::main()->async([completion, success, error] {
            if (completion)
                completion(success, error);
        });
    }, Qt::QueuedConnection);
}
