/*
 * Turns a finished noise assessment into two forms: A4 pages painted on a QPrinter and an HTML
 * text for the result pane. PaintAssessReport runs LayOut twice through a ReportFlow, first with
 * drawing off to learn the number of pages, then with drawing on, so that the foot of page 1 can
 * already tell the total. Both passes must therefore measure and advance in the same way, and
 * drawing is the part that depends on the pass. LayOut and AssessResultHtml take their rows from
 * the same Assess...Rows functions, which keeps print and window in step.
 */
#include "gui/windows/assessreport_gui.h"

#include "gui/windows/tabdlg.h"
#include "gui/windows/tabform.h"

#include <QPainter>
#include <QPrinter>

#include <climits>

namespace {

constexpr int kLeqSeries = 1; // the graph shows the Leq column, the assessment's samples

// Sizes are in points, so the text has the same height on paper at any printer resolution.
QFont ReportFont(double points, bool bold = false) {
  QFont f(QStringLiteral("Arial CE"));
  f.setPointSizeF(points);
  f.setBold(bold);
  return f;
}

// Lays the report out from the top of each page down, starting a page whenever the next
// piece does not fit. With drawing off it only counts the pages.
class ReportFlow {
public:
  // Keeps references to the painter, printer and report, which must outlive the flow. The printer
  // has to be set up and the painter begun on it, since the page size, resolution and font metrics
  // are read from them.
  ReportFlow(QPainter &painter, QPrinter &printer, bool draw, const AssessReport &report,
             int pageCount)
      : p_(painter), printer_(printer), draw_(draw), report_(report), pageCount_(pageCount) {
    const QRect page = p_.viewport();
    // Dots per millimetre: at 600 dpi this is 600 / 25.4 = 23.6, so the 18 mm margin comes to 425
    // dots.
    const double mm = printer.resolution() / 25.4;
    mm_ = mm;
    area_ = QRect(int(page.left() + 18 * mm), int(page.top() + 18 * mm),
                  int(page.width() - 36 * mm), int(page.height() - 36 * mm));
    // The painter already stands on the first page, so only its header and footer are needed.
    // Going through newPage here would leave a blank sheet in front.
    startPage();
  }

  // The number of the page last started, which after a full LayOut is the total.
  int pages() const { return page_; }
  int width() const { return area_.width(); }
  int mm(double v) const { return int(v * mm_); }

  // A page that is still empty is never left. A piece taller than a whole page is placed at its
  // top and runs over the bottom, as another page would give it no more room.
  void ensure(int height) {
    if (y_ + height > area_.bottom() && y_ > top_)
      newPage();
  }
  // Moves down without checking the page; the next piece does that check for itself.
  void gap(double millimetres) { y_ += mm(millimetres); }

  void title(const QString &text) { line(text, ReportFont(15, true), mm(1.5)); }

  void heading(const QString &text) {
    p_.setFont(ReportFont(11, true));
    // Room for three lines is asked for, not one, so that a heading does not end up as the last
    // line of a page.
    ensure(p_.fontMetrics().height() * 3);
    gap(3);
    line(text, ReportFont(11, true), mm(1));
  }

  void line(const QString &text, const QFont &font, int after = 0) {
    paragraph(text, font, 0, after);
  }

  // Text wrapped to the width, indented from the left.
  void paragraph(const QString &text, const QFont &font, int indent = 0, int after = 0) {
    // The bounding box is measured with the painter's current font, so the font is set in the
    // counting pass too.
    p_.setFont(font);
    // The height is practically open, so that wrapping alone decides it. Half of INT_MAX leaves
    // room for the sums QRect makes of position and size.
    const QRect box(area_.left() + indent, 0, area_.width() - indent, INT_MAX / 2);
    const int h = p_.boundingRect(box, Qt::TextWordWrap, text).height();
    ensure(h);
    if (draw_)
      p_.drawText(QRect(box.left(), y_, box.width(), h), Qt::TextWordWrap, text);
    // Advances whether or not the text was drawn; the page breaks of both passes depend on it.
    y_ += h + after;
  }

  // Rows of cells in columns of the given shares of the width; the first row is the
  // heading, repeated on every page the table runs onto.
  void table(const QStringList &heading, const std::vector<QStringList> &rows,
             const std::vector<double> &shares, double points = 8) {
    const QFont body = ReportFont(points), bold = ReportFont(points, true);
    // Holds the column borders, one more than there are shares: column c lies between x[c] and x[c
    // + 1].
    std::vector<int> x = {area_.left()};
    for (double s : shares)
      x.push_back(x.back() + int(s * area_.width()));
    // The last border is put on the right edge, which takes up what int() cut off the columns
    // before it.
    x.back() = area_.right();
    const int pad = mm(0.8);
    // The height of the tallest wrapped cell plus padding above and below. It starts from one text
    // line, so a row of empty cells still has a height, and cells without a column are ignored.
    auto rowHeight = [&](const QStringList &cells, const QFont &font) {
      p_.setFont(font);
      int h = p_.fontMetrics().height();
      for (int c = 0; c < cells.size() && c + 1 < int(x.size()); ++c)
        h = std::max(
            h, p_.boundingRect(QRect(0, 0, x[size_t(c + 1)] - x[size_t(c)] - 2 * pad, INT_MAX / 2),
                               Qt::TextWordWrap, cells[c])
                   .height());
      return h + 2 * pad;
    };
    // Draws the row at y_ when drawing is on and moves y_ past it in either pass. The caller has
    // already made sure of the room.
    auto drawRow = [&](const QStringList &cells, const QFont &font, int h, bool shaded) {
      if (draw_) {
        if (shaded)
          p_.fillRect(QRect(x.front(), y_, x.back() - x.front(), h), QColor(225, 225, 225));
        p_.setFont(font);
        p_.setPen(Qt::black);
        for (int c = 0; c < cells.size() && c + 1 < int(x.size()); ++c)
          p_.drawText(QRect(x[size_t(c)] + pad, y_ + pad, x[size_t(c + 1)] - x[size_t(c)] - 2 * pad,
                            h - 2 * pad),
                      Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, cells[c]);
        // A pen of width 0 is one device dot wide at any resolution. Black is set again afterwards
        // because paragraph draws with whatever pen it finds.
        p_.setPen(QPen(QColor(150, 150, 150), 0));
        p_.drawLine(x.front(), y_ + h, x.back(), y_ + h);
        p_.setPen(Qt::black);
      }
      y_ += h;
    };
    const int headH = rowHeight(heading, bold);
    const int firstH = rows.empty() ? 0 : rowHeight(rows.front(), body);
    // A table that fits on a page is not split.
    int total = headH;
    for (const QStringList &row : rows)
      total += rowHeight(row, body);
    // A table longer than a page starts where its heading and first row fit together, so the
    // heading does not stand alone at the foot of a page.
    ensure(total <= area_.height() ? total : headH + firstH);
    drawRow(heading, bold, headH, true);
    for (const QStringList &row : rows) {
      const int h = rowHeight(row, body);
      // The test is made here and not through ensure, because a new page has to get the heading
      // row before the row itself.
      if (y_ + h > area_.bottom()) {
        newPage();
        drawRow(heading, bold, headH, true);
      }
      drawRow(row, body, h, false);
    }
    y_ += mm(1);
  }

  // A box of the given height for a drawing; starts a page when it does not fit.
  QRect box(int height) {
    // Takes its space in the counting pass as well. The height is cut to what the page still has,
    // which matters only for a box taller than a page.
    ensure(height);
    const QRect r(area_.left(), y_, area_.width(), std::min(height, area_.bottom() - y_));
    y_ += r.height();
    return r;
  }
  bool drawing() const { return draw_; }

private:
  // Header and footer lie outside area_, in the margin, so they take nothing from the height the
  // pieces share.
  void startPage() {
    ++page_;
    y_ = area_.top();
    if (draw_) {
      p_.setFont(ReportFont(7.5));
      p_.setPen(Qt::black);
      const int h = p_.fontMetrics().height();
      p_.drawText(QRect(area_.left(), area_.top() - 2 * h, area_.width(), h),
                  Qt::AlignLeft | Qt::AlignBottom,
                  QStringLiteral("Vel Monitor – ocena narażenia na hałas – ") + report_.caption);
      p_.drawText(QRect(area_.left(), area_.bottom() + h, area_.width(), h),
                  Qt::AlignHCenter | Qt::AlignTop,
                  QStringLiteral("Strona %1 z %2").arg(page_).arg(pageCount_));
    }
    // ensure compares y_ with this mark to tell an empty page from one in use.
    top_ = y_;
  }
  void newPage() {
    // While counting, the printer must stay on its first page, or the measuring would put blank
    // sheets into the document.
    if (draw_)
      printer_.newPage();
    startPage();
  }

  QPainter &p_;
  QPrinter &printer_;
  bool draw_;
  const AssessReport &report_;
  int pageCount_;
  double mm_ = 1;
  QRect area_;
  int y_ = 0, top_ = 0, page_ = 0;
};

// Runs once for counting and once for drawing. A step that moves the flow must not depend on the
// pass; only the graph at the end asks whether drawing is on, and it does so after its box has
// been taken.
void LayOut(ReportFlow &f, QPainter &p, const AssessReport &r) {
  const Assessment &a = r.assessment;
  const QFont body = ReportFont(9);
  f.title(QStringLiteral("Ocena narażenia na hałas"));
  f.line(r.caption, ReportFont(10), f.mm(1));
  f.line(QStringLiteral("Metoda: PN-EN ISO 9612:2011, strategia: ") +
             StrategyTitle(a.exposure.strategy).toLower(),
         body, f.mm(2));

  const ReportHeader &h = r.header;
  f.table({QStringLiteral("Dane pomiaru"), QString()},
          {{QStringLiteral("Zakład"), h.company},
           {QStringLiteral("Stanowisko / grupa"), h.workplace},
           {QStringLiteral("Pracownik(cy)"), h.workers},
           {QStringLiteral("Przyrząd i wzorcowanie"), h.instrument},
           {QStringLiteral("Pomiary wykonał"), h.measuredBy},
           {QStringLiteral("Daty pomiarów"), h.dates}},
          {0.3, 0.7}, 9);

  f.heading(QStringLiteral("Pomiary"));
  std::vector<QStringList> rows;
  for (size_t i = 0; i < r.records.size(); ++i) {
    const TableRecord &rec = r.records[i];
    // The last cell stays empty when the list of uses is shorter than the list of records.
    rows.push_back({QString::number(i + 1), rec[ColName], rec[ColDateTime], rec[ColDuration],
                    rec[ColLeq], rec[ColLpk], rec[ColLmx], rec[ColTe], rec[ColLex],
                    i < r.use.size() ? r.use[i] : QString()});
  }
  f.table({QStringLiteral("Nr"), QStringLiteral("Nazwa"), QStringLiteral("Data/Czas"),
           QStringLiteral("Czas pomiaru"), QStringLiteral("Leq"), QStringLiteral("Lpk"),
           QStringLiteral("Lmx"), QStringLiteral("Te"), QStringLiteral("LEX,T"),
           QStringLiteral("W ocenie")},
          rows, {0.03, 0.25, 0.17, 0.09, 0.08, 0.09, 0.095, 0.055, 0.06, 0.08}, 7);

  f.heading(QStringLiteral("Wynik i budżet niepewności"));
  std::vector<QStringList> budget;
  for (const AssessRow &row : AssessResultRows(a, LimitSetTitle(a.limits)))
    budget.push_back({row.label, row.value});
  f.table({QStringLiteral("Wielkość"), QStringLiteral("Wartość")}, budget, {0.45, 0.55}, 9);
  // The table of tasks needs both the task strategy and a valid result; with a failed calculation
  // it is left out.
  if (a.exposure.strategy == AssessStrategy::Task && a.exposure.ok())
    f.table(AssessTaskHeader(), AssessTaskRows(a.exposure),
            {0.2, 0.07, 0.07, 0.1, 0.1, 0.1, 0.085, 0.09, 0.085, 0.1}, 8);

  f.heading(QStringLiteral("Zalecenia i uwagi"));
  if (a.advisories.isEmpty())
    f.paragraph(QStringLiteral("Brak."), body);
  for (const QString &advice : a.advisories)
    f.paragraph(QStringLiteral("• ") + advice, body, f.mm(2), f.mm(0.8));

  f.heading(QStringLiteral("Ocena: ") + LimitSetTitle(a.limits));
  f.table(AssessVerdictHeader(), AssessVerdictRows(a), {0.40, 0.12, 0.12, 0.16, 0.20}, 8.5);
  f.paragraph(QStringLiteral("„Przekroczona”: poziom większy od progu; „Przekroczona z U”: "
                             "poziom powiększony o niepewność rozszerzoną U większy od progu "
                             "(tylko LEX,8h)."),
              ReportFont(8), 0, f.mm(1));
  for (const QString &source : AssessSources(a))
    f.paragraph(QStringLiteral("Źródło: ") + source, ReportFont(8), 0, f.mm(0.5));

  // The pointer turns null when the table window is destroyed, and the report then ends with the
  // sources.
  if (!r.table)
    return;
  f.heading(QStringLiteral("Wykres zestawienia"));
  // The box is taken before the pass is asked for, since it may start a page. If the counting pass
  // returned earlier, the total in the footers could be one page short.
  const QRect box = f.box(f.mm(95));
  if (!f.drawing())
    return;
  // A dialog object made for its drawing alone: it is filled from the table, set to the Leq
  // series, painted into the box and destroyed on return.
  TTabDialog graph;
  graph.FormShow(r.table);
  graph.SelectSeries(kLeqSeries);
  p.save();
  p.setFont(ReportFont(8));
  p.setPen(Qt::black);
  const int t = p.fontMetrics().height();
  // Moves the origin to the corner of the box, so that the graph can be drawn in coordinates
  // starting near zero; restore puts the painter back.
  p.translate(box.topLeft());
  // The graph's labels stand left of its axis and its texts below its bottom.
  graph.DrawView(p, f.mm(12), t, box.width() - f.mm(2), box.height() - 2 * t, false, nullptr);
  p.restore();
}

QString Escaped(const QString &s) {
  return s.toHtmlEscaped();
}

} // namespace

// An unknown key gives an empty title, not an error.
QString LimitSetTitle(const QString &key) {
  const LimitSet *set = FindLimitSet(key);
  return set ? QString::fromUtf8(set->title) : QString();
}

void SetUpReportPrinter(QPrinter &printer) {
  printer.setResolution(600);
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setPageOrientation(QPageLayout::Portrait);
  // Puts the origin at the corner of the paper. ReportFlow makes its own 18 mm margins, and the
  // printer's margins would otherwise be added to them.
  printer.setFullPage(true);
  printer.setDocName(QStringLiteral("Ocena narażenia na hałas"));
}

// Both passes share one painter, because text must be measured with the metrics of the printer it
// is drawn on. The printer should have gone through SetUpReportPrinter first.
bool PaintAssessReport(QPrinter &printer, const AssessReport &report) {
  QPainter painter;
  if (!painter.begin(&printer))
    return false;
  int pages = 0;
  {
    // The total is not known yet; 0 does no harm because this pass draws no footers.
    ReportFlow count(painter, printer, false, report, 0);
    LayOut(count, painter, report);
    pages = count.pages();
  }
  ReportFlow flow(painter, printer, true, report, pages);
  LayOut(flow, painter, report);
  return painter.end();
}

// Labels, values, cells, advisories and the error text are escaped, so a "<" or "&" typed into a
// name shows as itself and does not break the markup.
QString AssessResultHtml(const Assessment &a) {
  QString html = QStringLiteral("<html><body>");
  const ExposureResult &e = a.exposure;
  if (e.ok())
    html += QStringLiteral("<h2>LEX,8h = %1 dB &nbsp; U = %2 dB</h2>")
                .arg(AssessLevelText(e.lex8h), AssessLevelText(e.U));
  else
    html += QStringLiteral("<p style='color:#b00000'><b>%1</b></p>").arg(Escaped(e.error));
  html += QStringLiteral("<table cellspacing='0' cellpadding='2'>");
  // Both texts go into one arg call, which fills the places in a single step. With two chained
  // calls, a label containing "%2" would be taken for a place to fill.
  for (const AssessRow &row : AssessResultRows(a, LimitSetTitle(a.limits)))
    html += QStringLiteral("<tr><td>%1</td><td><b>%2</b></td></tr>")
                .arg(Escaped(row.label), Escaped(row.value));
  html += QStringLiteral("</table>");
  // Appends to html through the captured reference; used for the tasks and for the verdicts.
  auto table = [&html](const QStringList &heading, const std::vector<QStringList> &rows) {
    html += QStringLiteral("<table border='1' cellspacing='0' cellpadding='3'><tr>");
    for (const QString &h : heading)
      html += QStringLiteral("<th style='white-space:nowrap'>%1</th>").arg(Escaped(h));
    html += QStringLiteral("</tr>");
    for (const QStringList &row : rows) {
      html += QStringLiteral("<tr>");
      for (const QString &cell : row)
        html += QStringLiteral("<td>%1</td>").arg(Escaped(cell));
      html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
  };
  // The same condition as in LayOut, so window and printout show the task table in the same cases.
  if (e.strategy == AssessStrategy::Task && e.ok()) {
    html += QStringLiteral("<h3>Zadania</h3>");
    table(AssessTaskHeader(), AssessTaskRows(e));
  }
  html += QStringLiteral("<h3>Zalecenia i uwagi</h3>");
  if (a.advisories.isEmpty())
    html += QStringLiteral("<p>Brak.</p>");
  else {
    html += QStringLiteral("<ul>");
    for (const QString &advice : a.advisories)
      html += QStringLiteral("<li>%1</li>").arg(Escaped(advice));
    html += QStringLiteral("</ul>");
  }
  html += QStringLiteral("<h3>Ocena</h3>");
  table(AssessVerdictHeader(), AssessVerdictRows(a));
  html += QStringLiteral("</body></html>");
  return html;
}
