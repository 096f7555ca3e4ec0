// The dark theme as the user sees it: the colours of texts in the pixels of the window's
// controls, each legible against what is drawn behind it.
#include "commands/highlight_rule.h"
#include "commands/highlight_rules_dialog.h"
#include "pane/filter_bar.h"
#include "pane/find_bar.h"
#include "pane/output_pane.h"
#include "support.h"
#include "window/app_font.h"
#include "window/dark_theme.h"
#include "window/velqor_debug_window.h"
#include "window_driver.h"

#include <QCheckBox>
#include <QDir>
#include <QFontDatabase>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QStatusBar>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace Qt::StringLiterals;
using Window = VelqorDebugLoggingToolWindow;

namespace {

// Relative luminance and contrast ratio as the WCAG define them.
double luminance(QColor c) {
    auto channel = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(QColor a, QColor b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a text adds to a control's pixels: the control is grabbed with its text and again
// without it; the pixels that differ are the text's. `ink` is the text's pixel that stands out
// most from what lies behind it (a pixel the glyphs cover fully), `behind` that pixel without
// the text, `colours` every colour the text's pixels have.
struct TextPixels {
    int count = 0;
    QColor ink;
    QColor behind;
    double contrast = 0;
    QSet<QRgb> colours;
};

TextPixels text_pixels(QWidget* widget, const std::function<void(bool shown)>& show_text) {
    // Grabbed from the window, so what shows through a transparent control is there too.
    QWidget* window = widget->window();
    const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
    const auto grab = [&] {
        return window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    };
    show_text(true);
    const QImage with = grab();
    show_text(false);
    const QImage without = grab();
    show_text(true);
    TextPixels found;
    if (with.size() != without.size())
        return found;
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            const QRgb a = with.pixel(x, y), b = without.pixel(x, y);
            if (a == b)
                continue;
            ++found.count;
            found.colours.insert(a & 0xffffff);
            const double ratio = contrast(QColor(a), QColor(b));
            if (ratio > found.contrast) {
                found.contrast = ratio;
                found.ink = QColor(a);
                found.behind = QColor(b);
            }
        }
    }
    return found;
}

QString describe(const TextPixels& p) {
    return u"%1 text pixels, ink %2 on %3: %4:1"_s.arg(p.count)
        .arg(p.ink.name(), p.behind.name())
        .arg(p.contrast, 0, 'f', 2);
}

// Shows or hides a text through a setter that takes a string.
template <typename Setter> std::function<void(bool)> text_setter(const QString& text, Setter set) {
    return [text, set](bool shown) { set(shown ? text : QString()); };
}

// The colour most pixels of `image` have: what lies behind whatever is drawn on it.
QColor most_common(const QImage& image) {
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) & 0xffffff];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return QColor(best);
}

// The largest contrast of a pixel of `image` within `area` against `behind`.
double strongest(const QImage& image, const QRect& area, const QColor& behind) {
    double best = 1;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            best = std::max(best, contrast(image.pixelColor(x, y), behind));
    return best;
}

void save_for_review(QWidget* widget, const QString& name) {
    if (const QString dir = qEnvironmentVariable("VELQOR_GRAB_DIR"); !dir.isEmpty())
        widget->grab().save(QDir(dir).filePath(name));
}

} // namespace

class TestTheme : public QObject {
    Q_OBJECT

    PrivateStorage storage;
    std::unique_ptr<Window> window;
    std::unique_ptr<WindowDriver> driver;

private slots:
    void initTestCase() {
        window = std::make_unique<Window>();
        driver = std::make_unique<WindowDriver>(*window);
        window->resize(900, 600);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // A face that fits its lines and is drawn as itself is kept as it is (the look doesn't
    // change where the system's dialog font is there); any other is replaced by one that fits
    // and is drawn as itself, at the same size. A missing face is drawn in a stand-in on Windows.
    void controls_font_fits_its_lines() {
        QList<QFont> fonts = {QApplication::font(), QFont(QStringLiteral("No Such Face"), 9)};
        for (const QString& family : QFontDatabase::families())
            fonts.append(QFont(family, 9));
        for (const QFont& font : fonts) {
            const QFont chosen = velqor::legible_font(font);
            if (velqor::fits_its_lines(font) && !velqor::drawn_in_a_stand_in(font)) {
                QCOMPARE(chosen, font);
            } else {
                QVERIFY2(velqor::fits_its_lines(chosen), qPrintable(font.family()));
                QVERIFY2(!velqor::drawn_in_a_stand_in(chosen), qPrintable(font.family()));
                QCOMPARE(chosen.pointSizeF(), font.pointSizeF());
            }
        }
#ifdef Q_OS_WIN
        QVERIFY(velqor::drawn_in_a_stand_in(QFont(QStringLiteral("No Such Face"), 9)));
#endif
    }

    // The folder link is drawn in the theme's accent colour, not a browser's default blue.
    void folder_link_is_the_accent_colour() {
        QLabel* label = driver->label("open_folder_label");
        const QString html = label->text();
        const TextPixels link =
            text_pixels(label, text_setter(html, [label](const QString& t) { label->setText(t); }));
        QVERIFY2(link.count > 20, qPrintable(describe(link)));
        QVERIFY2(link.colours.contains(QColor(u"#61afef"_s).rgb() & 0xffffff),
                 qPrintable(describe(link)));
        QVERIFY2(!link.colours.contains(QColor(Qt::blue).rgb() & 0xffffff),
                 qPrintable(describe(link)));
        QCOMPARE_GE(link.contrast, 4.5);
    }

    void check_boxes_show_their_box_data() {
        QTest::addColumn<QString>("bar");
        QTest::addColumn<QString>("box");
        for (const QString& bar : {u"find"_s, u"filter"_s})
            for (const QString& box : {u"Match case"_s, u"Regular expression"_s})
                QTest::newRow(qPrintable(bar + u", "_s + box)) << bar << box;
    }

    // The find and filter bars' check boxes draw a box whose outline stands out at least 3:1
    // from what lies around it, and checking one changes what is inside the box.
    void check_boxes_show_their_box() {
        QFETCH(QString, bar);
        QFETCH(QString, box);
        velqor::OutputPane* pane = driver->pane();
        QWidget* bar_widget = bar == u"find"_s ? static_cast<QWidget*>(pane->find_bar())
                                               : static_cast<QWidget*>(pane->filter_bar());
        if (bar == u"find"_s)
            pane->find();
        else
            pane->filter();
        QCheckBox* check_box = nullptr;
        for (QCheckBox* candidate : bar_widget->findChildren<QCheckBox*>())
            if (shown_label(candidate->text()) == box)
                check_box = candidate;
        QVERIFY(check_box);
        check_box->setChecked(false);
        QTest::qWait(20);
        QStyleOptionButton option;
        option.initFrom(check_box);
        const QRect indicator =
            check_box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, check_box);
        QVERIFY(indicator.width() >= 8 && indicator.height() >= 8);
        QWidget* top = window.get();
        const auto grab = [&] {
            return top->grab(QRect(check_box->mapTo(top, QPoint(0, 0)), check_box->size()))
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        };
        const QImage off = grab();
        if (const QString dir = qEnvironmentVariable("VELQOR_GRAB_DIR"); !dir.isEmpty())
            bar_widget->grab().save(QDir(dir).filePath(bar + u"_bar.png"_s));
        // Behind the box: the check box's own pixel left of it, or the bar's at its top left.
        const QColor behind = indicator.left() > 0
                                  ? off.pixelColor(0, indicator.center().y())
                                  : bar_widget->grab(QRect(0, 0, 1, 1)).toImage().pixelColor(0, 0);
        // The middle of each of the four edges, a pixel in from the corners' rounding.
        double outline = 100;
        const QPoint c = indicator.center();
        for (const QPoint at : {QPoint(c.x(), indicator.top()), QPoint(c.x(), indicator.bottom()),
                                QPoint(indicator.left(), c.y()), QPoint(indicator.right(), c.y())})
            outline = std::min(outline, contrast(off.pixelColor(at), behind));
        QVERIFY2(
            outline >= 3,
            qPrintable(u"outline %1:1 against %2"_s.arg(outline, 0, 'f', 2).arg(behind.name())));
        check_box->setChecked(true);
        QTest::qWait(20);
        const QImage on = grab();
        if (const QString dir = qEnvironmentVariable("VELQOR_GRAB_DIR"); !dir.isEmpty())
            bar_widget->grab().save(QDir(dir).filePath(bar + u"_bar_checked.png"_s));
        check_box->setChecked(false);
        QVERIFY2(contrast(on.pixelColor(c), off.pixelColor(c)) >= 3,
                 qPrintable(on.pixelColor(c).name() + u" / "_s + off.pixelColor(c).name()));
        if (bar == u"find"_s)
            pane->find_bar()->close_bar();
        else
            pane->filter_bar()->close_bar();
    }

    // Every text of the theme, in each state a control has, stands out at least 4.5:1 from
    // what is drawn behind it.
    void texts_are_legible_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("state");
        const QStringList buttons{u"connect_button"_s, u"debug_toggle_button"_s};
        for (const QString& state :
             {u"enabled"_s, u"disabled"_s, u"checked"_s, u"checked, disabled"_s}) {
            for (const QString& button : buttons)
                QTest::newRow(qPrintable(button + u", "_s + state)) << button << state;
        }
        for (const QString& state :
             {u"enabled"_s, u"disabled"_s, u"placeholder"_s, u"placeholder, disabled"_s})
            QTest::newRow(qPrintable(u"ip_input, "_s + state)) << u"ip_input"_s << state;
        for (const QString& state : {u"enabled"_s, u"disabled"_s})
            QTest::newRow(qPrintable(u"ip_label, "_s + state)) << u"ip_label"_s << state;
        QTest::newRow("status bar") << u"statusbar"_s << u"enabled"_s;
        QTest::newRow("output pane") << u"output_text"_s << u"enabled"_s;
        QTest::newRow("output pane, placeholder") << u"output_text"_s << u"placeholder"_s;
    }

    void texts_are_legible() {
        QFETCH(QString, control);
        QFETCH(QString, state);
        QWidget* widget = window->findChild<QWidget*>(control);
        QVERIFY(widget);
        const bool disabled = state.contains(u"disabled"_s);
        const bool placeholder = state.contains(u"placeholder"_s);
        std::function<void(bool)> show_text;
        auto* button = qobject_cast<QPushButton*>(widget);
        const bool was_checkable = button && button->isCheckable();
        if (button) {
            if (state.contains(u"checked"_s)) {
                button->setCheckable(true);
                button->setChecked(true);
            }
            show_text =
                text_setter(u"Enable Debug"_s, [button](const QString& t) { button->setText(t); });
        } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
            // A placeholder shows while the field is empty.
            field->clear();
            show_text =
                placeholder
                    ? text_setter(u"Enter IP address"_s,
                                  [field](const QString& t) { field->setPlaceholderText(t); })
                    : text_setter(u"192.168.1.100"_s,
                                  [field](const QString& t) { field->setText(t); });
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            show_text =
                text_setter(u"IP Address:"_s, [label](const QString& t) { label->setText(t); });
        } else if (auto* bar = qobject_cast<QStatusBar*>(widget)) {
            show_text = text_setter(u"Connected to 192.168.1.100:60077"_s,
                                    [bar](const QString& t) { bar->showMessage(t); });
        } else if (auto* pane = qobject_cast<QTextEdit*>(widget)) {
            pane->clear();
            show_text = placeholder
                            ? text_setter(u"Telnet output will appear here..."_s,
                                          [pane](const QString& t) { pane->setPlaceholderText(t); })
                            : text_setter(u"INFO  vid0 ready"_s,
                                          [pane](const QString& t) { pane->setPlainText(t); });
        }
        QVERIFY(show_text);
        widget->setEnabled(!disabled);
        QTest::qWait(20);
        const TextPixels text = text_pixels(widget, show_text);
        widget->setEnabled(true);
        if (button) {
            button->setChecked(false);
            button->setCheckable(was_checkable);
        }
        QVERIFY2(text.count > 20, qPrintable(describe(text)));
        QVERIFY2(text.contrast >= 4.5, qPrintable(describe(text)));
    }

    // With several sessions, the tab in front and a tab behind it are drawn in the theme's
    // colours, whatever the platform's own tabs look like (light ones on Windows), and each
    // name stands out from its tab at least 4.5:1. The text is taken away by drawing it in its
    // tab's colour, as a flashing tab's own colour is drawn.
    void session_tabs_are_legible() {
        driver->open_tab(u"Decoder B"_s);
        driver->switch_to(0);
        QTabBar* bar = driver->tabs()->tabBar();
        QTest::qWait(20);
        QVERIFY(bar->isVisible());
        const struct {
            int index;
            QString fill;
        } tabs[] = {{0, velqor::dark_palette().surface_raised},
                    {1, velqor::dark_palette().background}};
        for (const auto& tab : tabs) {
            // The colour of most of the tab's pixels: its fill.
            const QImage image = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QRect area = bar->tabRect(tab.index);
            QHash<QRgb, int> counts;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x)
                    ++counts[image.pixel(x, y) & 0xffffff];
            }
            const QRgb fill =
                std::max_element(counts.keyValueBegin(), counts.keyValueEnd(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; })
                    ->first;
            const TextPixels text = text_pixels(bar, [bar, &tab, fill](bool shown) {
                bar->setTabTextColor(tab.index, shown ? QColor() : QColor(fill));
            });
            const QString name = bar->tabText(tab.index);
            QCOMPARE(QColor(fill).name(), tab.fill);
            QVERIFY2(text.count > 20, qPrintable(name + u": "_s + describe(text)));
            QVERIFY2(text.contrast >= 4.5, qPrintable(name + u": "_s + describe(text)));
        }
        QVERIFY(driver->close_tab(1)); // its pane is empty: no question
    }
    // The check boxes of the rules' table stand out at least 3:1 from the cell (WCAG's
    // non-text contrast), off and on, and on differs from off by as much.
    void rules_table_boxes_stand_out() {
        velqor::HighlightRule rule;
        rule.pattern = u"ERROR"_s;
        rule.on = false;
        velqor::HighlightRulesDialog dialog({rule}, window.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTableWidget* table = dialog.table;
        table->clearSelection();
        table->setCurrentCell(-1, -1);
        QTest::qWait(20);
        const auto cell = [&](int column) {
            const QRect rect = table->visualItemRect(table->item(0, column));
            return table->viewport()->grab(rect).toImage().convertToFormat(QImage::Format_RGB32);
        };
        save_for_review(&dialog, u"rules_editor.png"_s);
        for (const int column : {int(velqor::HighlightRulesDialog::on),
                                 int(velqor::HighlightRulesDialog::regular_expression),
                                 int(velqor::HighlightRulesDialog::match_case),
                                 int(velqor::HighlightRulesDialog::alert)}) {
            const QImage off = cell(column);
            const QColor behind = most_common(off);
            const double box = strongest(off, off.rect(), behind);
            QVERIFY2(box >= 3, qPrintable(u"column %1: box %2:1 on %3"_s.arg(column)
                                              .arg(box, 0, 'f', 2)
                                              .arg(behind.name())));
            table->item(0, column)->setCheckState(Qt::Checked);
            QTest::qWait(20);
            const QImage on = cell(column);
            double changed = 1;
            for (int y = 0; y < on.height(); ++y)
                for (int x = 0; x < on.width(); ++x)
                    changed =
                        std::max(changed, contrast(on.pixelColor(x, y), off.pixelColor(x, y)));
            QVERIFY2(changed >= 3,
                     qPrintable(u"column %1: on/off %2:1"_s.arg(column).arg(changed)));
        }
        dialog.reject();
    }

    // A menu's toggles show a box whether on or off, at least 3:1 from the menu's background.
    void menu_toggles_show_their_box() {
        QMenu* view = driver->menu(u"view_menu"_s);
        view->popup(window->mapToGlobal(QPoint(40, 40)));
        QVERIFY(QTest::qWaitForWindowExposed(view));
        const QImage image = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        save_for_review(view, u"view_menu.png"_s);
        const QColor behind = most_common(image);
        int toggles = 0;
        for (QAction* action : view->actions()) {
            if (!action->isCheckable() || !action->isVisible())
                continue;
            ++toggles;
            const QRect row = view->actionGeometry(action);
            // Left of the item's text: where the box is drawn.
            const QRect box_area(row.left(), row.top(), 24, row.height());
            const double box = strongest(image, box_area, behind);
            QVERIFY2(box >= 3,
                     qPrintable(shown_label(action->text()) +
                                u" (%1): box %2:1"_s.arg(action->isChecked()).arg(box, 0, 'f', 2)));
        }
        QVERIFY(toggles >= 2); // Time Stamps, Follow Output at least
        view->hide();
    }

    // A highlight rule's background (the default one) under the device's colours: each text
    // stands out at least 4.5:1 from it in the pixels (the device's red stood at 2:1 on it).
    void text_on_a_rule_background_is_legible_data() {
        QTest::addColumn<QString>("sequence");
        QTest::newRow("red") << u"31"_s;
        QTest::newRow("blue") << u"34"_s;
        QTest::newRow("grey") << u"90"_s;
        QTest::newRow("default") << u"0"_s;
    }
    void text_on_a_rule_background_is_legible() {
        QFETCH(QString, sequence);
        velqor::HighlightRule rule;
        rule.pattern = u"ERROR"_s;
        window->apply_highlight_rules({rule});
        driver->pane()->clear();
        window->on_output_received(u"\x1b[%1mERROR WWWWWWWW\x1b[0m\n"_s.arg(sequence));
        QTest::qWait(50);
        QTextEdit* pane = driver->output_view();
        const QImage image =
            pane->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        save_for_review(pane->viewport(), u"rule_background_%1.png"_s.arg(sequence));
        const QColor background = rule.color;
        // The first line's row: where the rule's background is.
        const int line_height = pane->fontMetrics().height();
        QRect row;
        for (int y = 0; y < image.height() && row.isNull(); ++y)
            if (image.pixelColor(image.width() / 2, y) == background)
                row = QRect(0, y, image.width(), line_height);
        QVERIFY2(!row.isNull(), "no line with the rule's background");
        const double ink = strongest(image, row, background);
        QVERIFY2(ink >= 4.5, qPrintable(u"%1:1"_s.arg(ink, 0, 'f', 2)));
        window->apply_highlight_rules({});
        driver->pane()->clear();
    }
};

QTEST_MAIN(TestTheme)
#include "test_theme.moc"
