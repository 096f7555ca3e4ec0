/*
 * Turns one set of colour strings into two forms, a style sheet made by replacing @ words in a
 * template and a QPalette filled role by role, and puts both in use. The two have to come from the
 * same DarkPalette, or widgets styled by the sheet and those drawn from the palette would
 * disagree. Applying runs in a fixed order: application palette, style sheet, then the fields'
 * placeholder colours, which the sheet would otherwise overwrite.
 */
#include "window/dark_theme.h"

#include <QApplication>
#include <QWidget>

namespace velqor {

// Built on the first call and kept until the program ends, so callers may hold the reference. The
// values stay strings because the style sheet needs them as text, while the QPalette parses them
// with QColor.
const DarkPalette& dark_palette() {
    static const DarkPalette palette{
        .background = "#1e2127",
        .surface = "#282c34",
        .surface_raised = "#323842",
        .border = "#3e4451",
        .text = "#dcdfe4",
        .text_secondary = "#9da5b4",
        .accent = "#61afef",
        .disabled = "#8a93a2",
        .stamp = "#8c9bd0",
    };
    return palette;
}

// Each @ word in the template stands for a field of the palette, and a new one needs a row in the
// table below the template; without it the word would stay in the sheet as it is, and Qt could not
// read it as a colour.
QString dark_style_sheet(const DarkPalette& p) {
    QString sheet = QStringLiteral(R"(
QWidget { background-color: @background; color: @text; selection-background-color: @accent;
          selection-color: @background; }
QMainWindow, QDialog, QMessageBox, QFileDialog { background-color: @background; }
QToolTip { background-color: @surface_raised; color: @text; border: 1px solid @border; padding: 4px; }
QLabel { background: transparent; }
QLabel:disabled { color: @disabled; }
QLabel#open_folder_label { color: @accent; }
QGroupBox { border: 1px solid @border; border-radius: 6px; margin-top: 4px; padding: 6px; }
QPushButton { background-color: @surface; color: @text; border: 1px solid @border;
              border-radius: 4px; padding: 5px 12px; min-height: 18px; }
QPushButton:hover { background-color: @surface_raised; border-color: @accent; }
QPushButton:pressed { background-color: @border; }
QPushButton:focus { border-color: @accent; }
QPushButton:checked { background-color: @accent; color: @background; border-color: @accent;
                      font-weight: bold; }
QPushButton:checked:hover { background-color: @text_secondary; }
QPushButton:disabled { background-color: @background; color: @disabled; border-color: @surface_raised; }
QPushButton:checked:disabled { background-color: @surface; color: @disabled; }
QLineEdit { background-color: @surface; color: @text; border: 1px solid @border; border-radius: 4px;
            padding: 4px 6px; }
QLineEdit:focus { border-color: @accent; }
QLineEdit:disabled { color: @disabled; background-color: @background; }
QTextEdit, QPlainTextEdit, QListView, QTreeView, QTableView {
    background-color: @surface; color: @text; border: 1px solid @border; border-radius: 4px; }
QTextEdit:focus, QListView:focus, QTreeView:focus { border-color: @accent; }
QHeaderView::section { background-color: @surface_raised; color: @text; border: none;
                       border-right: 1px solid @border; padding: 4px; }
QComboBox { background-color: @surface; color: @text; border: 1px solid @border; border-radius: 4px;
            padding: 3px 6px; }
QComboBox:hover { border-color: @accent; }
QComboBox QAbstractItemView { background-color: @surface; color: @text; border: 1px solid @border;
                              selection-background-color: @accent; selection-color: @background; }
QScrollBar:vertical { background: @background; width: 12px; margin: 0; }
QScrollBar:horizontal { background: @background; height: 12px; margin: 0; }
QScrollBar::handle:vertical { background: @border; min-height: 24px; border-radius: 5px; margin: 2px; }
QScrollBar::handle:horizontal { background: @border; min-width: 24px; border-radius: 5px; margin: 2px; }
QScrollBar::handle:hover { background: @text_secondary; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QMenuBar { background-color: @background; color: @text; border-bottom: 1px solid @border; }
QMenuBar::item { background: transparent; padding: 3px 10px; }
QMenuBar::item:selected { background-color: @surface_raised; }
QMenu { background-color: @surface; color: @text; border: 1px solid @border; padding: 4px; }
QMenu::item { padding: 4px 24px 4px 26px; }
QMenu::item:selected { background-color: @accent; color: @background; }
/* A toggle's box, off or on, in every row (the platform's own draws none for off). */
QMenu::indicator { width: 10px; height: 10px; left: 8px; border: 1px solid @text_secondary;
                   border-radius: 2px; background-color: @surface; }
QMenu::indicator:checked { background-color: @accent; border-color: @accent; }
QMenu::indicator:selected { border-color: @background; background-color: @accent; }
QMenu::indicator:checked:selected { background-color: @background; }
QMenu::item:disabled { color: @disabled; }
QMenu::separator { height: 1px; background: @border; margin: 4px 8px; }
/* The tabs in the theme's colours, not the platform's (light ones on Windows); their text keeps
   the palette's colour, which a tab's own text colour (a flashing tab) replaces. */
QTabWidget::pane { border: none; }
QTabBar::tab { background-color: @background; border: 1px solid @border; border-bottom: none;
               border-top-left-radius: 4px; border-top-right-radius: 4px; padding: 4px 8px;
               margin-right: 2px; }
QTabBar::tab:selected { background-color: @surface_raised; border-top: 2px solid @accent; }
QTabBar::tab:hover:!selected { background-color: @surface; }
QStatusBar { background-color: @background; color: @text_secondary; border-top: 1px solid @border; }
QStatusBar QLabel { color: @text_secondary; }
QCheckBox, QRadioButton { background: transparent; }
QCheckBox::indicator { width: 12px; height: 12px; border: 1px solid @text_secondary;
                       border-radius: 3px; background-color: @surface; }
QCheckBox::indicator:hover { border-color: @accent; }
QCheckBox::indicator:checked { background-color: @accent; border-color: @accent; }
QCheckBox::indicator:disabled { background-color: @background; border-color: @border; }
QCheckBox::indicator:checked:disabled { background-color: @disabled; border-color: @disabled; }
/* The check boxes inside tables (the rules' On, Regular expression, ...): the same box. */
QAbstractItemView::indicator { width: 12px; height: 12px; border: 1px solid @text_secondary;
                               border-radius: 3px; background-color: @surface; }
QAbstractItemView::indicator:checked { background-color: @accent; border-color: @accent; }
QAbstractItemView::indicator:selected { border-color: @text; }
)");
    // The second member refers to the caller's palette, so no string is copied. Order matters for
    // two pairs: with @text replaced first, @text_secondary would end up as #dcdfe4_secondary, and
    // @surface first would turn @surface_raised into #282c34_raised.
    const std::pair<const char*, const QString&> names[] = {
        // Longer names first, so "@surface" does not eat the start of "@surface_raised".
        {"@surface_raised", p.surface_raised},
        {"@text_secondary", p.text_secondary},
        {"@background", p.background},
        {"@surface", p.surface},
        {"@border", p.border},
        {"@accent", p.accent},
        {"@disabled", p.disabled},
        {"@text", p.text},
    };
    // Each pass changes every occurrence in place. The colours of dark_palette() hold no @, so a
    // later pass cannot alter what an earlier one wrote.
    for (const auto& [name, value] : names)
        sheet.replace(QLatin1StringView(name), value);
    return sheet.trimmed();
}

QPalette dark_qpalette(const DarkPalette& p) {
    QPalette colours;
    // QPalette::All writes the Active, Inactive and Disabled groups at once, so anything special
    // to one group has to come after these calls.
    const auto set = [&colours](QPalette::ColorRole role, const QString& colour) {
        colours.setColor(QPalette::All, role, QColor(colour));
    };
    set(QPalette::Window, p.background);
    set(QPalette::WindowText, p.text);
    set(QPalette::Base, p.surface);
    set(QPalette::AlternateBase, p.surface_raised);
    set(QPalette::Text, p.text);
    set(QPalette::Button, p.surface);
    set(QPalette::ButtonText, p.text);
    set(QPalette::BrightText, p.text);
    set(QPalette::ToolTipBase, p.surface_raised);
    set(QPalette::ToolTipText, p.text);
    set(QPalette::PlaceholderText, p.text_secondary);
    set(QPalette::Highlight, p.accent);
    set(QPalette::HighlightedText, p.background);
    set(QPalette::Link, p.accent);
    set(QPalette::LinkVisited, p.accent);
    set(QPalette::Light, p.surface_raised);
    set(QPalette::Midlight, p.surface_raised);
    set(QPalette::Mid, p.border);
    set(QPalette::Dark, p.background);
    set(QPalette::Shadow, p.background);
    // Has to follow the calls above, which also filled the Disabled group. Text goes from #dcdfe4
    // to #8a93a2, and placeholders take the same grey, so an empty disabled field looks no
    // brighter than a filled one.
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText})
        colours.setColor(QPalette::Disabled, role, QColor(p.disabled));
    // Disabled fields and buttons drop from the surface colour to the window's own, #282c34 to
    // #1e2127, as the :disabled rules of QLineEdit and QPushButton in the sheet do.
    colours.setColor(QPalette::Disabled, QPalette::Base, QColor(p.background));
    colours.setColor(QPalette::Disabled, QPalette::Button, QColor(p.background));
    return colours;
}

void apply_dark_theme(QWidget& window, const DarkPalette& palette) {
    const QPalette colours = dark_qpalette(palette);
    // The palette goes in before the style sheet, so that the sheet's rules are laid over the dark
    // colours rather than the system's.
    QApplication::setPalette(colours);
    window.setStyleSheet(dark_style_sheet(palette));
    apply_placeholder_colours(window, palette);
}

// The style sheet's "color" also gives the fields' placeholders, at half its opacity: too faint on
// their background. Once the style sheet has set their palettes, the placeholder colours are put
// back.
void apply_placeholder_colours(QWidget& root, const DarkPalette& palette) {
    const QPalette colours = dark_qpalette(palette);
    // The search goes through all levels of children but leaves out root itself, so a lone field
    // has to be reached by way of its parent.
    for (QWidget* field : root.findChildren<QWidget*>()) {
        if (!field->inherits("QLineEdit") && !field->inherits("QTextEdit"))
            continue;
        // Qt puts off polishing a widget until it is first shown, and it is then that the style
        // sheet sets the palette. Forcing it here makes the sheet go first; otherwise it could
        // later replace the colour set below.
        field->ensurePolished();
        // Starting from the field's own palette keeps the colours the sheet gave it; only the
        // placeholder role changes.
        QPalette own = field->palette();
        // The groups are copied one by one because they differ: #9da5b4 for active and inactive
        // fields, #8a93a2 for disabled ones.
        for (const QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            own.setColor(group, QPalette::PlaceholderText,
                         colours.color(group, QPalette::PlaceholderText));
        field->setPalette(own);
    }
}

} // namespace velqor
