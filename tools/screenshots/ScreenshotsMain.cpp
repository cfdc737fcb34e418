// Renders the program's windows into PNG files: cw_screenshots DIR [NAME...]. Without names every
// window is rendered; the file of each is DIR/NAME.png. Run it under a display (xvfb-run).
// cw_screenshots --work DIR makes a work folder there to start the program on (DIR/work.txt).
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Forms.h"
#include "tools/screenshots/Shots.h"

namespace {

// Each entry pairs a shot's name, which is both the command-line name and the output file stem,
// with the function that renders it. Entries that need extra arguments use captureless lambdas,
// which convert to the plain function pointer. main walks this table in order, so files are always
// produced in table order, whatever order the names are given in.
const struct {
  const char* name;
  bool (*render)(const std::string& file);
} kShots[] = {
    {"views_list_grid", ShotListGrid},
    {"views_list_grid_frozen", ShotListGridFrozen},
    {"views_looks_tree", ShotLooksTree},
    {"views_looks_list", ShotLooksList},
    {"platform_color_dialog", ShotColorDialog},
    {"platform_font_dialog", ShotFontDialog},
    {"views_preview", ShotPreviewList},
    {"views_preview_cards_landscape", ShotPreviewCardsLandscape},
    {"views_print_list.pdf", ShotPrintListPdf},
    {"platform_print_dialog", ShotPrintDialog},
    {"platform_print_dialog_past_the_end", ShotPrintDialogPastTheEnd},
    {"platform_printer_setup_dialog", ShotPrinterSetupDialog},
    {"flowbox", ShotFlowBox},
    {"kit_card_box", ShotCardBox},
    {"folder_expand_dialog", ShotFolExpandDlg},
    {"folder_confirm_run_dialog", ShotCmdYesNoDlg},
    {"folder_confirm_run_dialog_ended", ShotCmdYesNoDlgEnded},
    {"main_window", ShotMainWindow},
    {"main_tree_enum", ShotMainTreeEnum},
    {"main_window_listing", ShotMainWindowListing},
    {"main_window_summary", ShotMainWindowSummary},
    {"main_window_ratio", ShotMainWindowRatio},
    {"main_about_box", ShotAboutBox},
    {"folder_table_dialog", ShotTableDialog},
    {"folder_table_dialog_new", ShotTableDialogNew},
    {"folder_table_dialog_values", ShotTableDialogValues},
    {"folder_table_dialog_relations", ShotTableDialogRelations},
    {"folder_top_dialog", ShotTopFolderDialog},
    {"folder_cond_dialog", ShotCondDialog},
    {"folder_heading_dialog", ShotFolderHeadingDlg},
    {"folder_condition_dialog", ShotFolderConditionDlg},
    {"folder_condition_dialog_record_id", ShotFolderConditionRecordId},
    {"folder_condition_dialog_diagram_keys", ShotFolderConditionDiagramKeys},
    {"folder_condition_dialog_diagram_menu", ShotFolderConditionDiagramMenu},
    {"folder_condition_dialog_command", ShotFolderCommandPage},
    {"folder_enum_dialog_create", ShotFolderEnumCreateDlg},
    {"folder_enum_dialog", ShotFolderEnumEditDlg},
    {"display_format_dialog", ShotCapEditDlg},
    {"display_format_dialog_other_tables", ShotCapEditOtherTables},
    {"folder_read_csv_dialog", ShotReadCsvDlg},
    {"folder_import_result", ShotImportResult},
    {"views_edit_dialog_candidates", ShotEditDialogCandidates},
    {"views_card_controls", ShotCardControls},
    {"views_design_surface", ShotDesignSurface},
    {"kit_layout_designer", ShotLayoutDesigner},
    {"views_card_field_dialog", ShotCardFieldDialog},
    {"main_csv_export_dialog", ShotCsvWriteDlg},
    {"main_listing_progress_dialog", ShotGetListDlg},
    {"folder_relation_check", ShotKensaDlg},
    {"folder_relation_check_edit", ShotKensaEdit},
    {"views_detail_grid", ShotDetailGrid},
    {"views_detail_settings_dialog", ShotDetailCapDlg},
    {"views_summary_card", ShotSumCard},
    {"views_summary_card_preview", ShotSumCardPreview},
    {"folder_data_check_dialog", ShotDataChkDlg},
    {"main_graph_bars", ShotGraphBars},
    {"main_graph_pie", ShotGraphPie},
    {"main_graph_pie_six", ShotGraphPieSix},
    {"main_summary_after_long_listing", ShotMainSummaryAfterLongListing},
    {"main_card_arranged_reopened", ShotMainCardArrangedReopened},
    {"main_summary_card_preview", [](const std::string& f) { return ShotMainSumCardPreview(f, 1); }},
    {"main_summary_card_preview_strip", [](const std::string& f) { return ShotMainSumCardPreview(f, 2); }},
    {"main_summary_card_arranged_table", [](const std::string& f) { return ShotMainSumCardOfArrangedTable(f, false); }},
    {"main_summary_card_arranged_table_preview",
     [](const std::string& f) { return ShotMainSumCardOfArrangedTable(f, true); }},
    {"main_chart_settings_dialog", ShotChartEditDlg},
    {"views_card_window", ShotCardWindow},
    {"views_card_window_design", ShotCardWindowDesign},
    {"views_card_preview", ShotCardPreview},
    {"views_card_preview_80", [](const std::string& f) { return ShotCardPrint(f, 80, false); }},
    {"views_card_print_80.pdf", [](const std::string& f) { return ShotCardPrint(f, 80, true); }},
    {"views_request_card_print_80.pdf", ShotRequestCardPrint},
    {"views_card_long_barcode", ShotCardLongBarcode},
    {"views_card_long_barcode_design", ShotCardLongBarcodeDesign},
    {"views_card_preview_50", [](const std::string& f) { return ShotCardPrint(f, 50, false); }},
    {"views_card_fitting_barcode_preview_50", [](const std::string& f) { return ShotCardFittingBarcodePreview(f, 50); }},
    {"views_card_fitting_barcode_preview_200", [](const std::string& f) { return ShotCardFittingBarcodePreview(f, 200); }},
    {"views_card_print_barcode_warning", ShotCardPrintBarcodeWarning},
    {"views_card_long_barcode_print.pdf", ShotCardLongBarcodePrint},
    {"views_card_cut_barcode_preview", ShotCardCutBarcodePreview},
    {"views_card_cut_barcode_warning", ShotCardCutBarcodeWarning},
    {"views_card_cut_barcode_print.pdf", ShotCardCutBarcodePrint},
    {"views_card_large_photo", ShotCardLargePhoto},
    {"views_card_large_photo_print.pdf", ShotCardLargePhotoPrint},
    {"main_drop_popup", ShotDropPopup},
    {"main_drop_relate_confirm", ShotDropRelateConfirm},
};

}  // namespace

// The form is left shown and is not freed here, so each caller hides or destroys its own window.
// The result is only that of SaveToFile.
bool SaveFormPicture(TForm* form, const std::string& file) {
  form->Show();
  // Let the window system map and paint the window before it is read back.
  for (int i = 0; i < 20; ++i) Application->ProcessMessages();
  return form->GrabImage().SaveToFile(file);
}

// Exits with status 2, before InitApplication, when no directory is given. Otherwise the
// application is set up first, because every shot builds real forms, and DoneApplication runs on
// each later return path.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [NAME...]\n", argv[0]);
    return 2;
  }
  InitApplication(argc, argv);
  // The work-folder mode applies only to exactly "--work DIR". With any other argument count
  // "--work" is taken as the output directory: "--work a b" renders shots a and b into the folder
  // "--work".
  if (std::strcmp(argv[1], "--work") == 0 && argc == 3) {
    const bool made = MakeLiveWorkFolder(argv[2]);
    DoneApplication();
    return made ? 0 : 1;
  }
  const std::string dir = argv[1];
  int failed = 0;
  for (const auto& shot : kShots) {
    // With no names, every shot is wanted; otherwise a shot is wanted when any argument matches
    // its name exactly. Unknown names are ignored without a message, and a repeated name still
    // renders once, because the loop runs over the table, not over the arguments.
    bool wanted = argc == 2;
    for (int i = 2; i < argc; ++i) wanted |= std::strcmp(argv[i], shot.name) == 0;
    if (!wanted) continue;
    // A name with an extension of its own (a printed PDF) keeps it; pictures are PNG files.
    const std::string name = shot.name;
    // For example, "main_window" becomes DIR/main_window.png, while "views_print_list.pdf" stays
    // DIR/views_print_list.pdf. The directory is joined with a plain "/" and is neither created
    // nor checked here.
    const std::string file = dir + "/" + name + (name.find('.') == std::string::npos ? ".png" : "");
    // Successful paths go to stdout, one per line. A failure is reported on stderr and counted,
    // and the loop goes on with the next shot.
    if (shot.render(file)) {
      std::printf("%s\n", file.c_str());
    } else {
      std::fprintf(stderr, "cannot render %s\n", file.c_str());
      ++failed;
    }
  }
  DoneApplication();
  // Exits with 1 if any shot failed. It exits with 0 otherwise, including when no argument matched
  // any shot.
  return failed ? 1 : 0;
}
