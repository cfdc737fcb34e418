// The windows the screenshots program renders. Each builds its window as a user would see it,
// shows it, and saves what the screen shows into file (PNG); false when it could not.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

class CRuleFolderTbl;
class CTopRuleFolder;
class TForm;
class TFormMain;

// The form as the window system shows it now, saved as a PNG file.
bool SaveFormPicture(TForm* form, const std::string& file);
// The main window started on a work folder made in dir (a customer ledger and an access log) at
// 1280 x 800, brought into the state to show by prepare, and saved; false when prepare found
// nothing to show.
// With logRows, the access log holds that many requests (see MakeLiveWorkFolder).
bool ShotStartedWindow(const std::string& dir, const std::string& file, const std::function<bool(TFormMain*)>& prepare,
                       int logRows = 0);
// The same window on the same work folder, played by play, which saves its own pictures (of the
// windows the main window opens); its result.
bool RunStartedWindow(const std::string& dir, const std::function<bool(TFormMain*)>& play, int logRows = 0);

// The work folder of ShotStartedWindow with a long access log summarised by status, made in dir
// for the program to be started on (DIR/work.txt) and tried by hand or by a script.
bool MakeLiveWorkFolder(const std::string& dir);

bool ShotMainSummaryAfterLongListing(const std::string& file);
bool ShotMainCardArrangedReopened(const std::string& file);
bool ShotMainSumCardPreview(const std::string& file, int strip);
bool ShotMainSumCardOfArrangedTable(const std::string& file, bool preview);
bool ShotGraphPieSix(const std::string& file);
// A table file in dir with its records, and a table folder over it under root. Columns are strings
// but for those named "name:int".
CRuleFolderTbl* AddShotTable(CTopRuleFolder& root, const std::string& dir, const char* table,
                             std::initializer_list<const char*> columns,
                             std::initializer_list<std::initializer_list<const char*>> records);

bool ShotDropPopup(const std::string& file);
bool ShotDropRelateConfirm(const std::string& file);
bool ShotFlowBox(const std::string& file);
bool ShotCardBox(const std::string& file);
bool ShotFolExpandDlg(const std::string& file);
bool ShotCmdYesNoDlg(const std::string& file);
bool ShotCmdYesNoDlgEnded(const std::string& file);
bool ShotMainWindow(const std::string& file);
bool ShotMainTreeEnum(const std::string& file);
bool ShotMainWindowListing(const std::string& file);
bool ShotMainWindowSummary(const std::string& file);
bool ShotMainWindowRatio(const std::string& file);
bool ShotAboutBox(const std::string& file);
bool ShotListGrid(const std::string& file);
bool ShotListGridFrozen(const std::string& file);
bool ShotLooksTree(const std::string& file);
bool ShotLooksList(const std::string& file);
bool ShotColorDialog(const std::string& file);
bool ShotFontDialog(const std::string& file);
bool ShotPreviewList(const std::string& file);
bool ShotPreviewCardsLandscape(const std::string& file);
bool ShotPrintListPdf(const std::string& file);
bool ShotPrintDialog(const std::string& file);
bool ShotPrintDialogPastTheEnd(const std::string& file);
bool ShotPrinterSetupDialog(const std::string& file);
bool ShotTableDialog(const std::string& file);
bool ShotTableDialogNew(const std::string& file);
bool ShotTableDialogValues(const std::string& file);
bool ShotTableDialogRelations(const std::string& file);
bool ShotTopFolderDialog(const std::string& file);
bool ShotCondDialog(const std::string& file);
bool ShotFolderHeadingDlg(const std::string& file);
bool ShotFolderConditionDlg(const std::string& file);
bool ShotFolderConditionRecordId(const std::string& file);
bool ShotFolderConditionDiagramKeys(const std::string& file);
bool ShotFolderConditionDiagramMenu(const std::string& file);
bool ShotFolderCommandPage(const std::string& file);
bool ShotFolderEnumCreateDlg(const std::string& file);
bool ShotFolderEnumEditDlg(const std::string& file);
bool ShotCapEditDlg(const std::string& file);
bool ShotCapEditOtherTables(const std::string& file);
bool ShotReadCsvDlg(const std::string& file);
bool ShotImportResult(const std::string& file);
bool ShotEditDialogCandidates(const std::string& file);
bool ShotCsvWriteDlg(const std::string& file);
bool ShotGetListDlg(const std::string& file);
bool ShotKensaDlg(const std::string& file);
bool ShotKensaEdit(const std::string& file);
bool ShotDetailGrid(const std::string& file);
bool ShotDetailCapDlg(const std::string& file);
bool ShotSumCard(const std::string& file);
bool ShotSumCardPreview(const std::string& file);
bool ShotCardControls(const std::string& file);
bool ShotDesignSurface(const std::string& file);
bool ShotLayoutDesigner(const std::string& file);
bool ShotCardFieldDialog(const std::string& file);
bool ShotDataChkDlg(const std::string& file);
bool ShotGraphBars(const std::string& file);
bool ShotGraphPie(const std::string& file);
bool ShotChartEditDlg(const std::string& file);
bool ShotCardWindow(const std::string& file);
bool ShotCardWindowDesign(const std::string& file);
bool ShotCardPreview(const std::string& file);
// The cards in the print preview at scale percent, or printed from it into the PDF file.
bool ShotCardPrint(const std::string& file, int scale, bool pdf);
bool ShotCardFittingBarcodePreview(const std::string& file, int scale);
// An access log's requests as cards printed at 80 % into a PDF from the preview.
bool ShotRequestCardPrint(const std::string& file);
// A member's card with a 25-digit number as a bar code beside another field, on the window and
// printed into a PDF from the preview.
bool ShotCardLongBarcode(const std::string& file);
bool ShotCardLongBarcodeDesign(const std::string& file);
bool ShotCardPrintBarcodeWarning(const std::string& file);
bool ShotCardLongBarcodePrint(const std::string& file);
bool ShotCardCutBarcodePreview(const std::string& file);
bool ShotCardCutBarcodeWarning(const std::string& file);
bool ShotCardCutBarcodePrint(const std::string& file);
// A member's card whose photo is ten times as large as its field, on the window, and printed two
// by three into a PDF from the preview with its address wider than the card's slot.
bool ShotCardLargePhoto(const std::string& file);
bool ShotCardLargePhotoPrint(const std::string& file);
