// The operator base: construction, links, finding and naming columns,
// binding select lists, reading values, sort and DISTINCT lists, and the
// walks over the leaves' tables. Opening and materialisation are in
// QUVAOMaterialise.cpp.
#include "QUVRelationalAlgebra.h"

#include <algorithm>
#include <atomic>
#include <optional>

#include "CaseMapping.h"
#include "DBText.h"
#include "QUVDefinitions.h"
#include "QUVExcept.h"
#include "QUVSQLErrors.h"
#include "QUVTableLockManager.h"

// The expression itself is not taken along, so the copy of an expression item has IsExpression set
// with no Expression. BindSelectList tests both and looks such a copy up by its field name.
TQUVSelectListItem TQUVSelectListItem::CopyNames() const {
    TQUVSelectListItem copy(TableName, FieldName);
    copy.AllFields = AllFields;
    copy.IsExpression = IsExpression;
    copy.DuplicateColumn = DuplicateColumn;
    copy.Alias = Alias;
    return copy;
}

// ---- noted link names ----------------------------------------------------------------

namespace {

// The scope whose notes count on this thread (0: none), and the source of
// scope ids, never reused.
thread_local std::uint64_t nameNotesScope = 0;
std::atomic<std::uint64_t> lastNameNotesScope{0};

// The two bits of a name's hash in a subtree's set of 128, from the high
// bits of the hash spread by a multiply (those of a short text's hash
// hardly differ).
std::uint64_t Spread(std::uint64_t hash) { return hash * 0x9E3779B97F4A7C15ULL; }
// The top seven bits of the product (64 - 57 = 7) give a number from 0 to 127, and SecondNameBit
// takes the seven bits below them. The two may fall on the same place, which merely makes the set
// less selective.
unsigned FirstNameBit(std::uint64_t hash) { return static_cast<unsigned>(Spread(hash) >> 57); }
unsigned SecondNameBit(std::uint64_t hash) { return static_cast<unsigned>(Spread(hash) >> 50) & 127u; }
// The set is two words of 64 bits: bit 70 is in word 1 (70 >> 6) at place 6 (70 & 63).
bool HasBit(const std::uint64_t (&set)[2], unsigned bit) { return ((set[bit >> 6] >> (bit & 63u)) & 1u) != 0; }
// Bits are set and not taken away, so different names may share them. A set can therefore say
// "maybe" for an absent name, but not "no" for one put into it.
void PutName(std::uint64_t (&set)[2], std::uint64_t hash) {
    for (const unsigned bit : {FirstNameBit(hash), SecondNameBit(hash)}) set[bit >> 6] |= std::uint64_t{1} << (bit & 63u);
}

// The hash of the name a noted lookup under way looks for, taken once for
// the operators below it (they are asked for the same string object).
class TLookupHash {
public:
    explicit TLookupHash(const std::string& name) {
        // The address is compared, not the text, so the string must keep its place and its text
        // while the lookup runs. An object that finds its hash here leaves name_ null and its
        // destructor does not touch current_.
        if (current_ && current_->name_ == &name) {
            Hash = current_->Hash;
            return;
        }
        Hash = rtl::AnsiTextHash(name);
        name_ = &name;
        // A lookup of another string inside this one stacks on top: it becomes current_ and the
        // destructor puts the outer one back, so objects must end in the reverse order of their
        // making.
        saved_ = current_;
        current_ = this;
    }
    ~TLookupHash() {
        if (name_) current_ = saved_;
    }
    TLookupHash(const TLookupHash&) = delete;
    TLookupHash& operator=(const TLookupHash&) = delete;
    std::uint64_t Hash = 0;

private:
    static thread_local TLookupHash* current_;
    const std::string* name_ = nullptr;
    TLookupHash* saved_ = nullptr;
};
thread_local TLookupHash* TLookupHash::current_ = nullptr;

} // namespace

TQUVNameNotesScope::TQUVNameNotesScope() : saved_(nameNotesScope) {
    // Ids start at 1, leaving 0 to mean no scope. A scope inside another has its own id, so notes
    // sealed under the outer one do not count until the inner scope ends and saved_ is put back.
    nameNotesScope = lastNameNotesScope.fetch_add(1, std::memory_order_relaxed) + 1;
}

TQUVNameNotesScope::~TQUVNameNotesScope() { nameNotesScope = saved_; }

void TQUVNameNotesScope::Seal(TQUVAO& op) {
    TQUVAO::TNameNotes& notes = op.nameNotes_;
    // Outside a scope nothing is noted, and an operator sealed in this scope is not walked again.
    if (nameNotesScope == 0 || notes.Scope == nameNotesScope) return;
    notes.Subtree[0] = notes.Subtree[1] = 0;
    for (TQUVAO* child : {op.Left.get(), op.Right.get()}) {
        // A derived table answers by its own links alone, so the names below it stay out of its
        // set and its inputs are not sealed from here.
        if (!child || op.DerivedTable) continue;
        // The child is sealed first because its finished set is merged into this one: a name
        // missing from the result is then missing from the whole subtree.
        Seal(*child);
        notes.Subtree[0] |= child->nameNotes_.Subtree[0];
        notes.Subtree[1] |= child->nameNotes_.Subtree[1];
    }
    notes.Own.clear();
    notes.Own.reserve(op.Links.size());
    for (const TQUVFieldLink& link : op.Links) {
        // The pairs stand in the order of Links, name first and shown name second, since
        // OwnLinkNamedNoted reads them by the link's index.
        notes.Own.emplace_back(rtl::AnsiTextHash(link.Name), rtl::AnsiTextHash(link.DisplayName));
        PutName(notes.Subtree, notes.Own.back().first);
        PutName(notes.Subtree, notes.Own.back().second);
    }
    notes.Scope = nameNotesScope;
}

bool TQUVAO::NamesNoted() const {
    // The link count is compared too: a link added after sealing turns this operator's notes off.
    // A name changed in place is not noticed, so links must keep their names between sealing and
    // the lookups that use the notes.
    return nameNotes_.Scope != 0 && nameNotes_.Scope == nameNotesScope && nameNotes_.Own.size() == Links.size();
}

bool TQUVAO::SubtreeMayHave(std::uint64_t hash) const {
    // One bit missing proves that the name is not in the subtree. Both present proves nothing yet,
    // and the search goes on.
    return HasBit(nameNotes_.Subtree, FirstNameBit(hash)) && HasBit(nameNotes_.Subtree, SecondNameBit(hash));
}

std::int32_t TQUVAO::OwnLinkNamedNoted(const std::string& name, std::uint64_t hash, bool skipHidden) const {
    // As OwnLinkNamed; texts that hash apart differ.
    std::int32_t shownAs = -1;
    for (std::int32_t i = 0; i < LinkCount(); ++i) {
        const TQUVFieldLink& link = Links[static_cast<std::size_t>(i)];
        if (skipHidden && link.Hidden) continue;
        const auto& [nameHash, shownHash] = nameNotes_.Own[static_cast<std::size_t>(i)];
        // The hash is compared first because it is cheap; the text comparison still decides, as
        // different names can have one hash.
        if (nameHash == hash && db::SameText(link.Name, name)) return i;
        if (shownAs < 0 && shownHash == hash && db::SameText(link.DisplayName, name)) shownAs = i;
    }
    return shownAs;
}

// ---- construction --------------------------------------------------------------------

TQUVAO::TQUVAO(std::unique_ptr<TQUVAO> left, std::unique_ptr<TQUVAO> right, std::string tableName,
               std::string tableAlias)
    : TableName(std::move(tableName)),
      TableAlias(std::move(tableAlias)),
      Materialised(true),
      ResultTable(std::make_unique<TQUVAOTableCursor>()),
      Left(std::move(left)),
      Right(std::move(right)) {
    // This just sets room aside; the list stays empty, and MapFieldNo reads an empty Projection as
    // "each link in its own order".
    Projection.reserve(100);
    for (TQUVAO* child : {Left.get(), Right.get()}) {
        if (!child) continue;
        Adopt(*child);
        // The setting travels upwards: one child with temporary files disabled disables them for
        // this operator and so for those built over it.
        DisableTempFiles = DisableTempFiles || child->DisableTempFiles;
    }
    // Session and database come from the left input, or from the right one when there is no left.
    // An operator without inputs gets neither here.
    const TQUVAO* source = Left ? Left.get() : Right.get();
    if (source && source->ResultTable) {
        ResultTable->Session = source->ResultTable->Session;
        ResultTable->OwnDatabase = source->ResultTable->OwnDatabase;
    }
}

TQUVAO::~TQUVAO() {
    if (TablesLocked && ResultTable && ResultTable->Active()) {
        try {
            ResultTable->UnlockTable(QUVLockRead);
        } catch (const std::exception&) {
            // The table goes; its connection's locks go with the connection.
        }
    }
    // The table first: its filter may be this operator's condition.
    ResultTable.reset();
    // Links hold plain pointers to the operators below, so they are cleared before Left and Right
    // are freed.
    Links.clear();
    Condition.reset();
    Left.reset();
    Right.reset();
}

// Such a link ends a chain: it names a table and no operator, and SourceFieldNo is a field number
// of that table. In a link from LinkToChild the same member is an index into the child's Links.
TQUVFieldLink TQUVAO::LinkToField(const TQUVFieldDef& field, TQUVAOTableCursor& table, std::int32_t fieldNo) {
    TQUVFieldLink link;
    link.Name = field.Name;
    link.DataType = field.AdvancedType;
    link.Size = field.Size;
    link.BlobCompressionAlgorithm = field.BlobCompressionAlgorithm;
    link.BlobCompressionMode = field.BlobCompressionMode;
    link.BlobBlockSize = field.BlobBlockSize;
    link.SourceDataSet = &table;
    link.SourceFieldNo = fieldNo;
    return link;
}

// Source, expression, shown name and Used are left at their defaults, so an alias given on an
// operator is not inherited by the links built over it.
TQUVFieldLink TQUVAO::ShapeOfLink(const TQUVFieldLink& source) {
    TQUVFieldLink link;
    link.Name = source.Name;
    link.DataType = source.DataType;
    link.Precision = source.Precision;
    link.Size = source.Size;
    link.BlobCompressionAlgorithm = source.BlobCompressionAlgorithm;
    link.BlobCompressionMode = source.BlobCompressionMode;
    link.BlobBlockSize = source.BlobBlockSize;
    link.Hidden = source.Hidden;
    return link;
}

// The link remembers its source by position, so the child's links must not be reordered or removed
// once an operator above reads them. An n outside the child's list raises through at().
TQUVFieldLink TQUVAO::LinkToChild(TQUVAO& child, std::int32_t n) const {
    TQUVFieldLink link = ShapeOfLink(child.Links.at(static_cast<std::size_t>(n)));
    link.SourceOperator = &child;
    link.SourceFieldNo = n;
    return link;
}

bool TQUVAO::AnyLinkAnswersTo(const std::string& name) const {
    return std::any_of(Links.begin(), Links.end(), [&](const TQUVFieldLink& link) {
        return db::SameText(link.Name, name) || db::SameText(link.DisplayName, name);
    });
}

// The test covers shown names as well as own names, so a new name cannot be mistaken for an alias
// already in use on this operator.
std::string TQUVAO::NewExpressionName() const {
    return QUVMakeCountedName("Expr", [this](const std::string& name) { return AnyLinkAnswersTo(name); });
}

// With link 0 named A but shown as B, and link 1 named B, a search for B gives 1; if link 1 were
// hidden and skipHidden set, it would give 0.
std::int32_t TQUVAO::OwnLinkNamed(const std::string& name, bool skipHidden) const {
    // A link's own name first: a select-list alias shown for another link
    // answers only when no link has the name. One walk notes the first
    // link shown under the name while it looks for the first so named.
    std::int32_t shownAs = -1;
    for (std::int32_t i = 0; i < LinkCount(); ++i) {
        const TQUVFieldLink& link = Links[static_cast<std::size_t>(i)];
        if (skipHidden && link.Hidden) continue;
        if (db::SameText(link.Name, name)) return i;
        if (shownAs < 0 && db::SameText(link.DisplayName, name)) shownAs = i;
    }
    return shownAs;
}

void TQUVAO::Unhide(std::int32_t n) {
    TQUVFieldLink& link = Links.at(static_cast<std::size_t>(n));
    link.Hidden = false;
    link.Used = true;
    // The column is marked on each operator down to the one whose link has no other operator as
    // its source. A computed link has this operator as its source and ends the walk.
    if (link.SourceOperator && link.SourceOperator != this && !link.IsExpression)
        link.SourceOperator->Unhide(link.SourceFieldNo);
}

void TQUVAO::KeepVisibleWritten(std::int32_t n) {
    TQUVFieldLink& link = Links.at(static_cast<std::size_t>(n));
    // Unlike Unhide, this changes no Hidden flag: a visible link becomes Used and a hidden one
    // stays as it is, but the walk goes on below either of them.
    if (!link.Hidden) link.Used = true;
    if (link.SourceOperator && link.SourceOperator != this && !link.IsExpression)
        link.SourceOperator->KeepVisibleWritten(link.SourceFieldNo);
}

std::string TQUVAO::TableFieldName(std::int32_t n) const {
    const TQUVFieldLink& link = Links.at(static_cast<std::size_t>(n));
    // A name is given just for a link that reads this operator's own open result table; a link to
    // a child or to another table raises, even if a field of that number exists here.
    if (link.SourceDataSet != ResultTable.get() || !ResultTable->Active())
        QUVRaiseSQLError(QUVErrOperatorFieldNotFound, {link.Name});
    return ResultTable->Field(link.SourceFieldNo).Name;
}

TQUVAO& TQUVAO::Root() {
    TQUVAO* op = this;
    while (op->Parent) op = op->Parent;
    return *op;
}

// ---- the row protocol ------------------------------------------------------------------

std::int64_t TQUVAO::InternalRecordCount() { return Materialised ? ResultTable->RecordCount() : 0; }

void TQUVAO::First() {
    // Materialised decides for each of these row calls whether the rows come from ResultTable or
    // from the operator's own Internal methods. It must not change in the middle of a walk,
    // because the two keep separate positions.
    if (Materialised)
        ResultTable->First();
    else
        InternalFirst();
}

void TQUVAO::Next() {
    if (Materialised)
        ResultTable->Next();
    else
        InternalNext();
}

bool TQUVAO::Eof() { return Materialised ? ResultTable->Eof() : InternalEof(); }

std::int64_t TQUVAO::RecordCount() { return Materialised ? ResultTable->RecordCount() : InternalRecordCount(); }

// ---- names -------------------------------------------------------------------------------

void TQUVAO::NameResultFields() {
    for (std::int32_t i = 0; i < LinkCount(); ++i) {
        std::string& own = Links[static_cast<std::size_t>(i)].Name;
        // The reference may be to this link's own name, which is why the addresses are compared
        // before assigning. Names are settled for all links in this pass, and the loop below then
        // makes them distinct.
        const std::string& name = GetFieldSourceName(i, false);
        if (name.empty())
            own = NewExpressionName();
        else if (&name != &own)
            own = name;
    }
    // X, X_1, X_12, X_123: each clash appends the next counter value. Names
    // equal ignoring case hash alike, so only equal hashes are compared.
    std::vector<std::uint64_t> hashes(Links.size());
    if (!Links.empty()) hashes[0] = rtl::AnsiTextHash(Links[0].Name);
    // A link is compared with those before it, so the first holder keeps its name. Three links
    // named ID become ID, ID_1 and ID_12: the third first tries ID_1, finds it taken, and appends
    // 2.
    for (std::size_t i = 1; i < Links.size(); ++i) {
        std::string& name = Links[i].Name;
        std::int32_t counter = 1;
        auto clashes = [&] {
            // The hash is stored at every try, so when the loop ends hashes[i] belongs to the
            // final name, which the later links are compared against.
            const std::uint64_t hash = hashes[i] = rtl::AnsiTextHash(name);
            for (std::size_t j = 0; j < i; ++j)
                if (hashes[j] == hash && db::SameText(Links[j].Name, name)) return true;
            return false;
        };
        bool first = true;
        while (clashes()) {
            name += (first ? "_" : "") + std::to_string(counter++);
            first = false;
        }
    }
}

const std::string& TQUVAO::GetFieldSourceName(std::int32_t n, bool ownNames) const {
    // Down the operators link by link to the column behind it.
    const TQUVAO* op = this;
    for (;;) {
        // The check is made again at each operator, because n is replaced on the way down by the
        // position in the next operator's links.
        if (n < 0 || n >= op->LinkCount()) QUVRaiseSQLError(QUVErrSourceNameFieldNo, {n, op->LinkCount()});
        const TQUVFieldLink& link = op->Links[static_cast<std::size_t>(n)];
        if (op->DerivedTable) return link.Name;  // the name its select list gave
        // Another table that is open gives its field's real name. The operator's own ResultTable
        // is passed over, so for a link that reads it and has no source operator the link's name
        // is returned.
        if (link.SourceDataSet && link.SourceDataSet != op->ResultTable.get() && link.SourceDataSet->Active())
            return link.SourceDataSet->Field(link.SourceFieldNo).Name;
        if (ownNames || !link.SourceOperator || link.SourceOperator == op || link.IsExpression) return link.Name;
        op = link.SourceOperator;
        n = link.SourceFieldNo;
    }
}

const std::string& TQUVAO::GetFieldName(std::int32_t n) const {
    if (n < 0 || n >= LinkCount()) QUVRaiseSQLError(QUVErrSourceNameFieldNo, {n, LinkCount()});
    return Links[static_cast<std::size_t>(n)].Name;
}

bool TQUVAO::FindFieldByName(const std::string& name, std::int32_t& index) const {
    for (std::int32_t i = 0; i < LinkCount(); ++i) {
        const TQUVFieldLink& link = Links[static_cast<std::size_t>(i)];
        // Both names count alike here and the first link in order wins, hidden or not. With link 0
        // named A and shown as B, and link 1 named B, the answer for B is 0, where OwnLinkNamed
        // gives 1.
        if (db::SameText(link.Name, name) || db::SameText(link.DisplayName, name)) {
            index = i;
            return true;
        }
    }
    return false;
}

std::int32_t TQUVAO::MapFieldNo(std::int32_t n) const {
    // With Projection holding 2 and 0, column 0 of the result is link 2 and column 1 is link 0.
    return Projection.empty() ? n : Projection.at(static_cast<std::size_t>(n));
}

std::string TQUVAO::GetOrderByFieldName(std::int32_t n) const {
    const auto count = static_cast<std::int32_t>(Projection.empty() ? Links.size() : Projection.size());
    // The index counts from 0 but the message from 1, as a position is written in ORDER BY.
    if (n < 0 || n >= count) QUVRaiseSQLError(QUVErrOrderByFieldNo, {n + 1});
    const TQUVFieldLink& link = Links[static_cast<std::size_t>(MapFieldNo(n))];
    return link.DisplayName.empty() ? link.Name : link.DisplayName;
}

// Three walks, the stronger claim first: the shown names of selected columns, then own names, then
// shown names of the other links. If link 0 is named A, and the selected link 1 is named B but
// shown as A, the name A gives 1. The answer is -1 when nothing fits.
std::int32_t TQUVAO::LinkForListName(const std::string& name) const {
    // A selected column's display name is the name the user sees.
    for (const std::int32_t selected : Projection) {
        const TQUVFieldLink& link = Links[static_cast<std::size_t>(selected)];
        if (db::SameText(link.DisplayName, name)) return selected;
    }
    for (std::int32_t i = 0; i < LinkCount(); ++i)
        if (db::SameText(Links[static_cast<std::size_t>(i)].Name, name)) return i;
    for (std::int32_t i = 0; i < LinkCount(); ++i)
        if (db::SameText(Links[static_cast<std::size_t>(i)].DisplayName, name)) return i;
    return -1;
}

std::int32_t TQUVAO::OrderByLink(std::size_t i) const {
    // A link number settled earlier goes before the name, which could fit several links. The list
    // may be shorter than OrderByFields or hold a negative entry, and the name decides then.
    if (i < OrderByLinks.size() && OrderByLinks[i] >= 0) return OrderByLinks[i];
    return LinkForListName(OrderByFields.at(i));
}

// ---- finding columns -----------------------------------------------------------------------

namespace {

bool QualifierNames(const std::string& tableName, const std::string& tableAlias, const std::string& qualifier,
                    TQUVQualifierMatch match) {
    // A column written without a qualifier fits any table.
    if (qualifier.empty()) return true;
    if (!tableAlias.empty()) {
        if (db::SameText(qualifier, tableAlias)) return true;
        // For a table Orders with alias o, the qualifier Orders fails here under Exact and passes
        // below under Loose. Without an alias the table name answers in both modes.
        if (match == TQUVQualifierMatch::Exact) return false;
    }
    return !tableName.empty() && db::SameText(qualifier, tableName);
}

} // namespace

bool TQUVAO::QualifierMatches(const std::string& qualifier, TQUVQualifierMatch match) const {
    return QualifierNames(TableName, TableAlias, qualifier, match);
}

// An operator's names as FindFields reads them: its qualifiers, its links'
// names and the input column each link reads, over its inputs' names.
struct TQUVAO::TInputNames {
    // The links are held as texts and numbers with no pointer to an operator, so the names can
    // still be searched after the inputs they were taken from are freed.
    struct TLink {
        std::string Name;
        std::string DisplayName;
        bool Hidden = true;
        std::int32_t Input = -1;  // 0 left, 1 right, -1 none (computed, or a table's field)
        std::int32_t InputFieldNo = -1;
    };
    std::string TableName;
    std::string TableAlias;
    std::vector<TLink> Links;
    std::shared_ptr<const TInputNames> Inputs[2];

    // The links answering through the inputs, as FindFieldsInChildren finds them.
    void FindInInputs(const std::string& fieldName, const std::string& tableName, bool skipHidden,
                      TQUVQualifierMatch match, std::vector<std::int32_t>& found) const {
        for (std::int32_t k = 0; k < 2; ++k) {
            const std::shared_ptr<const TInputNames>& input = Inputs[static_cast<std::size_t>(k)];
            if (!input) continue;
            std::vector<std::int32_t> matches;
            input->Find(fieldName, tableName, skipHidden, match, matches);
            for (const std::int32_t m : matches)
                for (std::int32_t i = 0; i < static_cast<std::int32_t>(Links.size()); ++i) {
                    const TLink& link = Links[static_cast<std::size_t>(i)];
                    // The match m is a position among the input's links; what is added is the
                    // position of each link here that reads it. A column that no link here reads
                    // drops out.
                    if (link.Input != k || link.InputFieldNo != m || (skipHidden && link.Hidden)) continue;
                    if (std::find(found.begin(), found.end(), i) == found.end()) found.push_back(i);
                }
        }
    }
    // As TQUVAO::FindFields for one column name.
    void Find(const std::string& fieldName, const std::string& tableName, bool skipHidden, TQUVQualifierMatch match,
              std::vector<std::int32_t>& found) const {
        // The inputs are searched before the own links, as in FindFields, so the order of the
        // matches is the same; BindSelectList depends on that order when it takes the first.
        FindInInputs(fieldName, tableName, skipHidden, match, found);
        if (!QualifierNames(TableName, TableAlias, tableName, match)) return;
        std::int32_t own = -1;
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(Links.size()); ++i) {
            const TLink& link = Links[static_cast<std::size_t>(i)];
            if (skipHidden && link.Hidden) continue;
            if (db::SameText(link.Name, fieldName)) {
                own = i;
                break;
            }
            if (own < 0 && db::SameText(link.DisplayName, fieldName)) own = i;
        }
        if (own >= 0 && std::find(found.begin(), found.end(), own) == found.end()) found.push_back(own);
    }
};

std::shared_ptr<const TQUVAO::TInputNames> TQUVAO::NamesForLookup() const {
    // An operator whose inputs are freed answers as it did over them.
    if (!Left && !Right && inputNames_) return inputNames_;
    auto names = std::make_shared<TInputNames>();
    names->TableName = TableName;
    names->TableAlias = TableAlias;
    names->Links.reserve(Links.size());
    for (const TQUVFieldLink& link : Links) {
        TInputNames::TLink& named = names->Links.emplace_back();
        named.Name = link.Name;
        named.DisplayName = link.DisplayName;
        named.Hidden = link.Hidden;
        // These links keep Input at -1, so they can be found by their own names but not through an
        // input.
        if (link.IsExpression || !link.SourceOperator || DerivedTable) continue;
        if (link.SourceOperator == Left.get())
            named.Input = 0;
        else if (link.SourceOperator == Right.get())
            named.Input = 1;
        named.InputFieldNo = named.Input >= 0 ? link.SourceFieldNo : -1;
    }
    if (DerivedTable) return names;  // its inputs' names are out of sight
    if (Left) names->Inputs[0] = Left->NamesForLookup();
    if (Right) names->Inputs[1] = Right->NamesForLookup();
    return names;
}

bool TQUVAO::FindFieldsInChildren(const std::string& fieldName, const std::string& tableName, bool unhide,
                                  std::vector<std::int32_t>& found, bool keepHidden, bool skipHidden,
                                  TQUVQualifierMatch match) {
    bool any = false;
    for (TQUVAO* child : {Left.get(), Right.get()}) {
        if (!child) continue;
        std::vector<std::int32_t> matches;
        // The child is searched with the same flags, so when unhiding is asked for it marks its
        // own matching links too, and the column becomes visible at each operator on the way.
        if (child->FindFields(fieldName, tableName, unhide, &matches, keepHidden, skipHidden, match) == 0) continue;
        for (const std::int32_t m : matches)
            for (std::int32_t i = 0; i < LinkCount(); ++i) {
                const TQUVFieldLink& link = Links[static_cast<std::size_t>(i)];
                // A match counts for this operator when one of its links reads the child's column
                // directly; an expression that merely uses the column does not answer to its name.
                if (link.SourceOperator != child || link.SourceFieldNo != m || link.IsExpression) continue;
                if (skipHidden && link.Hidden) continue;
                if (std::find(found.begin(), found.end(), i) == found.end()) found.push_back(i);
                any = true;
            }
    }
    return any;
}

std::int32_t TQUVAO::FindFields(const std::string& fieldName, const std::string& tableName, bool unhide,
                                std::vector<std::int32_t>* result, bool keepHidden, bool skipHidden,
                                TQUVQualifierMatch match) {
    const bool all = fieldName == "*";
    // A subtree whose noted names cannot answer has no match (and so no
    // link to unhide).
    const bool noted = !all && NamesNoted();
    // The object has to live until the end of this method: while it does, the operators below are
    // asked for the same string and take over its hash.
    std::optional<TLookupHash> lookup;
    if (noted) lookup.emplace(fieldName);
    const std::uint64_t hash = noted ? lookup->Hash : 0;
    if (noted && !SubtreeMayHave(hash)) return 0;
    std::vector<std::int32_t> found;
    // A derived table answers by its own links only, as a leaf does.
    const bool hasChildren = (Left || Right) && !DerivedTable;
    if (all) {
        if (!hasChildren) {
            if (QualifierMatches(tableName, match))
                for (std::int32_t i = 0; i < LinkCount(); ++i)
                    if (!skipHidden || !Links[static_cast<std::size_t>(i)].Hidden) found.push_back(i);
        } else {
            FindFieldsInChildren(fieldName, tableName, unhide, found, keepHidden, skipHidden, match);
            // The children deliver their columns input by input, while the order that counts for
            // "*" is that of this operator's links.
            std::sort(found.begin(), found.end());
        }
    } else {
        if (hasChildren)
            FindFieldsInChildren(fieldName, tableName, unhide, found, keepHidden, skipHidden, match);
        else if (inputNames_ && !DerivedTable)
            inputNames_->FindInInputs(fieldName, tableName, skipHidden, match, found);
        // The operator's own name or alias is tried after its inputs, which finds columns that
        // have their name at this level, such as computed ones. A link found both ways is listed
        // once.
        if (QualifierMatches(tableName, match)) {
            const std::int32_t own =
                noted ? OwnLinkNamedNoted(fieldName, hash, skipHidden) : OwnLinkNamed(fieldName, skipHidden);
            if (own >= 0 && std::find(found.begin(), found.end(), own) == found.end()) found.push_back(own);
        }
    }
    // A "*" over a GROUP BY operator reports its links but leaves their Hidden flags alone.
    // keepHidden wins over unhide, here and in the inputs, which were passed both.
    if (unhide && !keepHidden && !(IsGroupBy && all))
        for (const std::int32_t i : found) {
            Links[static_cast<std::size_t>(i)].Hidden = false;
            Links[static_cast<std::size_t>(i)].Used = true;
        }
    // Matches are appended to what the caller has already; BindSelectList collects its whole
    // Projection that way, one item after another.
    if (result) result->insert(result->end(), found.begin(), found.end());
    return static_cast<std::int32_t>(found.size());
}

std::int32_t TQUVAO::FindFieldsPreferExact(const std::string& fieldName, const std::string& tableName, bool unhide,
                                           std::vector<std::int32_t>* result, bool keepHidden, bool skipHidden) {
    // With the tables "Orders o" and "Items Orders", the qualifier Orders fits the alias of the
    // second under Exact, and both under Loose. Trying Exact first keeps the column from being
    // ambiguous.
    if (!tableName.empty()) {
        // Counted first without side effects: a loose match may be all there is.
        if (FindFields(fieldName, tableName, false, nullptr, true, skipHidden, TQUVQualifierMatch::Exact) > 0)
            return FindFields(fieldName, tableName, unhide, result, keepHidden, skipHidden, TQUVQualifierMatch::Exact);
    }
    return FindFields(fieldName, tableName, unhide, result, keepHidden, skipHidden, TQUVQualifierMatch::Loose);
}

// ---- binding a select list ----------------------------------------------------------------------

void TQUVAO::BindSelectList(std::vector<TQUVSelectListItem>& items, std::int32_t high, bool distinct,
                            TQUVAO* outerOperator, TQUVCursor* outerCursor) {
    // A negative high stands for a list without items and selects every link that is found for
    // "*".
    if (high < 0) {
        FindFields("*", "", true, &Projection, false, false);
    } else {
        for (std::int32_t i = 0; i <= high && i < static_cast<std::int32_t>(items.size()); ++i) {
            TQUVSelectListItem& item = items[static_cast<std::size_t>(i)];
            const bool aggregated = item.Expression && item.Expression->IsAggregated();
            // An aggregate is computed by a GROUP BY operator; on any other operator the item goes
            // on to the name lookup below, like a plain column.
            if (item.IsExpression && item.Expression && (!aggregated || IsGroupBy)) {
                TQUVFieldLink link;
                // The link owns the expression from here on. Each failure below must hand it back
                // to the item and remove the link, so that the item can still be bound elsewhere.
                link.Expression = std::move(item.Expression);
                // An alias another link answers to already (a column of the
                // same name) is shown, but the link takes a name of its own:
                // the item bound again above, DISTINCT and GROUP BY find
                // this link and never the column.
                link.Name = item.Alias.empty() || AnyLinkAnswersTo(item.Alias) ? NewExpressionName() : item.Alias;
                link.DisplayName = item.Alias.empty() ? link.Name : item.Alias;
                link.SourceOperator = this;
                link.Hidden = false;
                link.Used = true;
                link.IsExpression = true;
                link.IsAggregate = aggregated;
                const std::int32_t n = LinkCount();
                Links.push_back(std::move(link));
                // This reference is good as long as nothing more is appended to Links, which could
                // move the elements.
                TQUVFieldLink& added = Links.back();
                try {
                    added.Expression->BindToAO(this, outerOperator, outerCursor);
                    // A miss may be noted without an exception, so it is tested before each
                    // further question to an expression that is not fully bound.
                    if (!QUVBindMissed()) added.DataType = added.Expression->GetDataType();
                    if (!QUVBindMissed()) added.Size = added.Expression->GetDataSize();
                    if (!QUVBindMissed()) added.Precision = added.Expression->GetPrecision();
                } catch (...) {
                    item.Expression = std::move(added.Expression);
                    Links.pop_back();
                    throw;
                }
                if (QUVBindMissed()) {
                    item.Expression = std::move(added.Expression);
                    Links.pop_back();
                    return;
                }
                HasComputedLinks = true;
                Projection.push_back(n);
                // Bound again above, the item names the new column.
                item.FieldName = added.Name;
                item.TableName.clear();
                // For an aggregate the mark stays, but its expression has moved into the link, so
                // an operator above finds the item by FieldName in either case.
                if (!IsGroupBy || !aggregated) item.IsExpression = false;
                continue;
            }
            const std::string name = item.AllFields || item.FieldName.empty() ? "*" : item.FieldName;
            const std::size_t before = Projection.size();
            const std::int32_t count =
                FindFieldsPreferExact(name, item.TableName, true, &Projection, false, false);
            // If QUVNameNotFound returns instead of raising, the binding stops here and
            // SelectListBound is not set.
            if (count == 0) {
                const std::string shown = item.TableName.empty() ? name : item.TableName + "." + name;
                QUVNameNotFound(QUVErrOperatorFieldNotFound, {shown});
                return;
            }
            // A "*" keeps all its matches and takes no alias. For a named column the lines below
            // cut the list back: with 2 entries before and 3 matches it goes from 5 to 3.
            if (name == "*") continue;
            // The first match wins.
            Projection.resize(before + 1);
            Links[static_cast<std::size_t>(Projection[before])].DisplayName =
                item.Alias.empty() ? item.FieldName : item.Alias;
        }
    }
    for (const std::int32_t n : Projection) {
        TQUVFieldLink& link = Links[static_cast<std::size_t>(n)];
        if (link.DisplayName.empty()) link.DisplayName = link.Name;
    }
    // The selected values, whatever their names.
    if (distinct) SetDistinctLinks(Projection);
    SelectListBound = true;
}

// ---- values --------------------------------------------------------------------------------------

void TQUVAO::GetFieldValue(TQUVVariant& value, std::int32_t n, bool allowHidden) {
    if (n < 0 || n >= LinkCount()) QUVRaiseSQLError(QUVErrValueFieldNo, {n, LinkCount()});
    TQUVFieldLink& link = Links[static_cast<std::size_t>(n)];
    const bool readable = link.IsExpression || link.SourceOperator || link.SourceDataSet;
    // The value is set to Null before raising, so a caller that catches the error does not go on
    // with the value of an earlier row.
    if (!readable || (link.Hidden && !allowHidden)) {
        value.Clear(bdtUnknown);
        if (!readable) QUVRaiseSQLError(QUVErrInvalidFieldLink, {TableName, n});
        QUVRaiseSQLError(QUVErrReadHiddenField, {TableName, link.Name, link.DisplayName, n});
    }
    // The table and the child operator set the whole value themselves; the
    // other ways start from Null.
    if (link.IsExpression) {
        value.Clear(bdtUnknown);
        // An expression that returns no value object leaves the Null set above.
        if (TQUVVariant* computed = link.Expression->GetValue(true)) value.Assign(*computed, true);
        return;
    }
    // The child is asked with hidden links allowed, so Hidden is judged at the operator first
    // called and not again below it. An input marked null for this row gives Null without being
    // read.
    if (link.SourceOperator) {
        if ((LeftIsNull && link.SourceOperator == Left.get()) || (RightIsNull && link.SourceOperator == Right.get()))
            value.Clear(bdtUnknown);
        else
            link.SourceOperator->GetFieldValue(value, link.SourceFieldNo, true);
        return;
    }
    if (link.SourceDataSet->IsEmpty())
        value.Clear(bdtUnknown);
    else
        link.SourceDataSet->GetFieldValue(value, link.SourceFieldNo);
}

bool TQUVAO::FindTableSource(std::int32_t n, TQUVAOTableCursor*& table, std::int32_t& fieldNo, bool currentRow) {
    // Down the chain of child operators (a loop: it runs per column and row).
    for (TQUVAO* op = this;;) {
        const TQUVFieldLink& link = op->Links.at(static_cast<std::size_t>(n));
        // A computed column has no single table field behind it. On each false answer table and
        // fieldNo stay as the caller passed them.
        if (link.IsExpression) return false;
        if (link.SourceDataSet) {
            // With currentRow the answer holds for the row now stood on, so an empty table or a
            // null input on the path gives false. Without it the question is just where the column
            // comes from.
            if (currentRow && link.SourceDataSet->IsEmpty()) return false;
            table = link.SourceDataSet;
            fieldNo = link.SourceFieldNo;
            return true;
        }
        TQUVAO* const child = link.SourceOperator;
        // A link that names its own operator would keep the loop going without end.
        if (!child || child == op) return false;
        if (currentRow && ((op->LeftIsNull && child == op->Left.get()) || (op->RightIsNull && child == op->Right.get())))
            return false;
        op = child;
        n = link.SourceFieldNo;
    }
}

QUVAdvancedDataType TQUVAO::GetFieldDataType(std::int32_t n) const {
    if (n < 0 || n >= LinkCount()) QUVRaiseSQLError(QUVErrDataTypeFieldNo, {n, LinkCount()});
    return Links[static_cast<std::size_t>(n)].DataType;
}

std::int32_t TQUVAO::GetFieldSize(std::int32_t n) const {
    if (n < 0 || n >= LinkCount()) QUVRaiseSQLError(QUVErrSizeFieldNo, {n, LinkCount()});
    return Links[static_cast<std::size_t>(n)].Size;
}

std::int32_t TQUVAO::GetFieldPrecision(std::int32_t n) const {
    if (n < 0 || n >= LinkCount()) QUVRaiseSQLError(QUVErrPrecisionFieldNo, {n, LinkCount()});
    return Links[static_cast<std::size_t>(n)].Precision;
}

// ---- conditions, INTO, ORDER BY and DISTINCT ---------------------------------------------------------

void TQUVAO::AddCondition(std::unique_ptr<TQUVSQLExpression> condition) {
    // No condition changes nothing, and a second one is joined to the first with AND, so the order
    // of calls does not change which rows are kept. The object passed in is freed on return.
    if (!condition) return;
    if (!Condition)
        Condition = std::move(condition);
    else
        Condition->AndWith(*condition);
}

void TQUVAO::SetTableNames(bool inMemory, bool direct, const std::string& databaseName, const std::string& tableName) {
    IntoInMemory = inMemory;
    IntoDirect = direct;
    IntoDatabaseName = databaseName;
    IntoTableName = tableName;
}

void TQUVAO::SetOrderBy(const std::string& fields, const std::string& descFields, const std::string& noCaseFields) {
    QUVMakeSortLists(fields, descFields, noCaseFields, OrderByFields, OrderByDirections, OrderByCases);
    // The link numbers belonged to the former list; with them gone, OrderByLink finds the new
    // fields by name.
    OrderByLinks.clear();
}

void TQUVAO::ClearOrderBy() {
    OrderByFields.clear();
    OrderByLinks.clear();
    OrderByDirections.clear();
    OrderByCases.clear();
}

void TQUVAO::SetDistinctFields(const std::string& names) {
    const std::vector<std::string> list = QUVParseFieldList(names);
    // An empty list leaves an earlier DISTINCT as it was.
    if (list.empty()) return;
    std::vector<std::int32_t> numbers;
    for (const std::string& name : list) {
        std::int32_t n = -1;
        // Own names are tried first here, hidden links included, and the names shown to the user
        // after them. An unknown name raises before SetDistinctLinks runs, so the earlier setting
        // stays whole.
        for (std::int32_t i = 0; i < LinkCount() && n < 0; ++i)
            if (db::SameText(Links[static_cast<std::size_t>(i)].Name, name)) n = i;
        if (n < 0) n = LinkForListName(name);
        if (n < 0) QUVRaiseSQLError(QUVErrOperatorFieldNotFound, {name});
        numbers.push_back(n);
    }
    SetDistinctLinks(numbers);
}

void TQUVAO::SetDistinctLinks(const std::vector<std::int32_t>& numbers) {
    if (numbers.empty()) return;
    std::string names;
    // The names are kept beside the numbers: for links 2 and 0 named City and ID the text is
    // "City;ID". An invalid number raises before any member is changed.
    for (const std::int32_t n : numbers) names += (names.empty() ? "" : ";") + Links.at(static_cast<std::size_t>(n)).Name;
    Distinct = true;
    DistinctFields = names;
    DistinctFieldCount = static_cast<std::int32_t>(numbers.size());
    DistinctFieldNos = numbers;
}

void TQUVAO::SetRowLimits(std::int64_t firstRow, std::int64_t rowCount) {
    // With DISTINCT or ORDER BY the first rows are not known until all rows have been read, so the
    // limits are not taken here. Both must therefore be set before this call.
    if (Distinct || HasOrderBy()) return;
    RowCount = rowCount;
    // A negative first row, meaning none was given, becomes 1; zero is stored as it is.
    FirstRow = firstRow < 0 ? 1 : firstRow;
}

// ---- the leaves' tables ---------------------------------------------------------------------------------

namespace {

// Every leaf of the tree, left to right.
void CollectLeaves(TQUVAO& op, std::vector<TQUVAO*>& leaves) {
    if (op.IsTableLeaf) leaves.push_back(&op);
    if (op.Left) CollectLeaves(*op.Left, leaves);
    if (op.Right) CollectLeaves(*op.Right, leaves);
}

std::vector<TQUVAO*> Leaves(TQUVAO& root) {
    std::vector<TQUVAO*> leaves;
    CollectLeaves(root, leaves);
    return leaves;
}

} // namespace

bool TQUVAO::OpenDataSets() { return OpenDataSets(Leaves(*this)); }

bool TQUVAO::LockTables() { return LockTables(Leaves(*this)); }

bool TQUVAO::UnlockTables() { return UnlockTables(Leaves(*this)); }

bool TQUVAO::OpenDataSets(const std::vector<TQUVAO*>& leaves) {
    for (TQUVAO* leaf : leaves) {
        try {
            leaf->ResultTable->Open();
        } catch (const std::exception&) {
            // The walk stops at the first table that fails. That one is closed, the tables opened
            // before it stay open, and the caller learns just that opening failed, not why.
            leaf->ResultTable->Close();
            return false;
        }
    }
    return true;
}

bool TQUVAO::LockTables(const std::vector<TQUVAO*>& leaves) {
    bool all = true;
    for (TQUVAO* leaf : leaves) {
        if (leaf->TablesLocked || !leaf->ResultTable->Active()) continue;
        // A cursor opened under its table's read lock holds it until it
        // closes, when the statement reads the table no more: not taken twice.
        if (!leaf->ResultTable->AwaitsReadLock()) continue;
        // A failed lock does not end the walk or release the others. The flag on each leaf records
        // what was taken, and UnlockTables and the destructor go by it.
        leaf->TablesLocked = leaf->ResultTable->LockTable(QUVLockRead, QUVLeafLockWait);
        all = all && leaf->TablesLocked;
    }
    return all;
}

bool TQUVAO::LeafAwaitsReadLock() {
    const std::vector<TQUVAO*> leaves = Leaves(*this);
    return std::any_of(leaves.begin(), leaves.end(),
                       [](const TQUVAO* leaf) { return leaf->ResultTable->AwaitsReadLock(); });
}

bool TQUVAO::KeepLeafOpenLocksOnly() {
    bool all = true;
    // The call stands before "&& all" so that it is made for every leaf; the other way round, the
    // first failure would skip the rest.
    for (TQUVAO* leaf : Leaves(*this)) all = leaf->ResultTable->KeepOpenLockOnly() && all;
    return all;
}

bool TQUVAO::UnlockTables(const std::vector<TQUVAO*>& leaves) {
    bool all = true;
    for (TQUVAO* leaf : leaves) {
        if (!leaf->TablesLocked) continue;
        const bool released = leaf->ResultTable->UnlockTable(QUVLockRead);
        // When the release fails the flag stays set, so a later call or the destructor tries
        // again.
        leaf->TablesLocked = !released;
        all = all && released;
    }
    return all;
}
