// The single-comparison dialog "検索条件": one comparison of a column with a value by one of ten
// methods, turned into condition text and back. The condition-folder dialogs and the main
// window's condition pane fill its column list, optionally load a comparison, run it modally and,
// after OK, use GetConditionText when it is not empty.
//
//   method  caption                    condition text      value escaped by
//   0       で始まる                   c LIKE 'v%'         EscapeLikeText, EscapeQuotes
//   1       と等しい                   c = 'v'             EscapeQuotes
//   2       を含む                     c LIKE '%v%'        EscapeLikeText, EscapeQuotes
//   3       と等しいか大きい ( >= )    c >= 'v'            EscapeQuotes
//   4       より大きい ( > )           c > 'v'             EscapeQuotes
//   5       と等しいか小さい ( <= )    c <= 'v'            EscapeQuotes
//   6       より小さい ( < )           c < 'v'             EscapeQuotes
//   7       で始まらない               c UNLIKE 'v%'       EscapeLikeText, EscapeQuotes
//   8       と等しくない               c <> 'v'            EscapeQuotes
//   9       含まない                   c UNLIKE '%v%'      EscapeLikeText, EscapeQuotes
//
// The column stands unquoted; every value stands in quotes, whatever the column's type.
#pragma once

#include <vector>

#include "folderdlgs/FlowBox.h"
#include "platform/StdCtrls.h"

class CRuleFolder;

// The condition text of one comparison (table above); "" when the column or the value is empty.
// A method outside 1..9 is taken as 0.
AnsiString MakeConditionText(const AnsiString& column, int method, const AnsiString& value);

// The columns the comparison dialog offers for a folder: its display columns in their order, by
// their names (without the table part for the folder's own table). A record id, which conditions
// name by an internal name ("__REC__ID__"), is offered only where the folder's list shows it, under
// the heading the list shows it by (when no other column goes by that name). None without a
// folder.
std::vector<TCondColumn> ComparisonColumns(CRuleFolder* folder);

class TCondDlg : public TFlowCondDialog {
 public:
  explicit TCondDlg(TComponent* owner);
  ~TCondDlg() override;

  // Loads one comparison; a text that is not one yields what could be read of it. The column is
  // shown by the name the column list offers it under; it is added to the column list when that
  // list is empty.
  void SetConditionText(const AnsiString& text) override;
  AnsiString GetConditionText() override;
  // The caller's columns for ComboBox1, and the column it starts on: "" for none, a record id the
  // list does not offer for the first column offered.
  void SetFieldList(const std::vector<TCondColumn>& columns, const AnsiString& field) override;

  TLabel* Label1;
  TComboBox* ComboBox1;  // column, typed or chosen by the name the list shows
  TLabel* Label2;
  TEdit* Edit2;          // the value as the user means it
  TRadioGroup* RadioGroup2;
  TButton* OKBtn;
  TButton* CancelBtn;

  void FormShow(TObject* sender);

 private:
  // A comparison needs a column and a value: OK is offered only with both, so that the dialog
  // never closes on a comparison that would not be made.
  void OfferOk();
  // A condition's column as the list offers it, and back; any other text stays as it is.
  AnsiString ShownName(const AnsiString& column) const;
  AnsiString ConditionName(const AnsiString& shown) const;
  std::vector<TCondColumn> columns_;
  // The loaded comparison's column where the list does not offer it, as it is shown.
  TCondColumn unseen_;
};
