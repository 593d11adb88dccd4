// The rows of a record batch under change while current records show them: rows that grow past
// their room and move, rows of very different widths, deletes before, at and after a bound row,
// a batch emptied, many rows deleted (the rows packed again), and at the end of every script
// the batch released while its records live. Each script runs on a batch with two cursors and
// on a model in which batch and records share row objects, and after every step the batch's
// rows, each record's values and their storage identities must agree with the model.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "test_batch_support.h"

using namespace datest;

namespace {

enum class Kind { AddNew, MoveTo, Add, Insert, Remove, RemoveAll, Put, Delete, EmptyBatch };

struct Op {
  Kind kind;
  int cursor;
  LONG at;  // a row (MoveTo) or a value position
};

// A value of its own for each step: numbers, strings and blobs by turns.
CComVariant ValueFor(int step) {
  switch (step % 3) {
    case 0: return I4(step);
    case 1: return CComVariant((u"text " + std::u16string(1, static_cast<char16_t>(u'a' + step % 26))).c_str());
    default: return Blob({static_cast<unsigned char>(step), 1, 2});
  }
}

// The batch and its records as they should be: a record shows a row object of the batch, or
// keeps it once the row has left the batch.
struct Model {
  std::vector<std::shared_ptr<Row>> rows;
  std::shared_ptr<Row> shown[2];
  LONG position[2] = {0, 0};

  void Apply(const Op& op, int step) {
    std::shared_ptr<Row>& row = shown[op.cursor];
    switch (op.kind) {
      case Kind::AddNew:
        rows.push_back(std::make_shared<Row>());
        position[op.cursor] = static_cast<LONG>(rows.size()) - 1;
        row = rows.back();
        break;
      case Kind::MoveTo:
        position[op.cursor] = op.at;
        row = rows[static_cast<size_t>(op.at)];
        break;
      case Kind::Add: row->push_back(ValueFor(step)); break;
      case Kind::Insert: row->insert(row->begin() + op.at, ValueFor(step)); break;
      case Kind::Remove: row->erase(row->begin() + op.at); break;
      case Kind::RemoveAll: row->clear(); break;
      case Kind::Put: (*row)[static_cast<size_t>(op.at)] = ValueFor(step); break;
      case Kind::Delete: {
        LONG& p = position[op.cursor];
        rows.erase(rows.begin() + p);
        if (p >= static_cast<LONG>(rows.size())) p = static_cast<LONG>(rows.size()) - 1;
        if (p >= 0) row = rows[static_cast<size_t>(p)];
        break;
      }
      case Kind::EmptyBatch: rows.clear(); break;
    }
  }

  std::vector<Row> Rows() const {
    std::vector<Row> out;
    for (const auto& row : rows) out.push_back(*row);
    return out;
  }
};

// Scripts are built step by step.
struct Script {
  explicit Script(const char* scriptName) : name(scriptName) {}
  const char* name;
  std::vector<Op> ops;

  Script& Do(Kind kind, int cursor = 0, LONG at = 0, int times = 1) {
    for (int i = 0; i < times; ++i) ops.push_back({kind, cursor, at});
    return *this;
  }
  // count new rows of width values each, through cursor 0.
  Script& Rows(int count, int width) {
    for (int r = 0; r < count; ++r) Do(Kind::AddNew).Do(Kind::Add, 0, 0, width);
    return *this;
  }
};

class BatchRowsTest : public DataAccessTest {
 protected:
  static void* IdentityOf(IVDMRecord* record) {
    CComQIPtr<ITVRecordStorage> storage(record);
    void* identity = nullptr;
    EXPECT_TRUE(storage);
    if (storage) {
      EXPECT_EQ(storage->GetStorageIdentity(&identity), S_OK);
    }
    return identity;
  }

  static void Check(const Model& model, IVDMRecordBatch* batch, IVDMRecord* const* records) {
    if (batch != nullptr) {
      EXPECT_TRUE(SameRows(RowsOf(batch), model.Rows())) << "the batch's rows";
    }
    for (int k = 0; k < 2; ++k) {
      EXPECT_TRUE(SameRow(ValuesOf(records[k]), model.shown[k] ? *model.shown[k] : Row{})) << "record " << k;
    }
    if (model.shown[0] && model.shown[1]) {
      EXPECT_EQ(model.shown[0] == model.shown[1], IdentityOf(records[0]) == IdentityOf(records[1]))
          << "one identity exactly for one row";
    }
  }

  static HRESULT Run(const Op& op, int step, IVDMRecordBatch* batch, IVDMCursor* cursor, IVDMRecord* record) {
    CComVariant value = ValueFor(step);
    switch (op.kind) {
      case Kind::AddNew: return cursor->AddNew();
      case Kind::MoveTo: return cursor->MoveTo(op.at, 0);
      case Kind::Add: return record->Add(value);
      case Kind::Insert: return record->Insert(op.at, &value);
      case Kind::Remove: return record->Remove(op.at);
      case Kind::RemoveAll: return record->RemoveAll();
      case Kind::Put: return record->put_Item(op.at, value);
      case Kind::Delete: {
        const HRESULT hr = cursor->Delete();
        return hr == S_FALSE ? S_OK : hr;  // the batch's last row
      }
      case Kind::EmptyBatch: return batch->RemoveAll();
    }
    return E_FAIL;
  }
};

TEST_F(BatchRowsTest, RecordsFollowTheirRowsThroughGrowthMovesDeletesAndRelease) {
  std::vector<Script> scripts;
  scripts.push_back(Script("a row grows past its room while the other record shows the row after it")
                        .Rows(2, 3)
                        .Do(Kind::MoveTo, 1, 1)
                        .Do(Kind::MoveTo, 0, 0)
                        .Do(Kind::Add, 0, 0, 40)
                        .Do(Kind::Insert, 0, 0)
                        .Do(Kind::Insert, 0, 20)
                        .Do(Kind::Add, 1, 0, 20)
                        .Do(Kind::Put, 1, 21)
                        .Do(Kind::Remove, 0, 41));
  scripts.push_back(Script("two rows growing by turns").Rows(2, 0).Do(Kind::MoveTo, 1, 0).Do(Kind::MoveTo, 0, 1));
  for (int i = 0; i < 30; ++i) scripts.back().Do(Kind::Add, i % 2).Do(Kind::Insert, 1 - i % 2, 0);
  scripts.push_back(Script("rows of widths 0, 1, 17, 3 and 40")
                        .Rows(1, 0).Rows(1, 1).Rows(1, 17).Rows(1, 3).Rows(1, 40)
                        .Do(Kind::MoveTo, 1, 2)
                        .Do(Kind::Insert, 1, 8)
                        .Do(Kind::Remove, 1, 0)
                        .Do(Kind::MoveTo, 0, 4)
                        .Do(Kind::RemoveAll, 0)
                        .Do(Kind::Add, 0, 0, 5)
                        .Do(Kind::MoveTo, 0, 0)
                        .Do(Kind::Insert, 0, 0));
  scripts.push_back(Script("deletes before and after a bound row")
                        .Rows(5, 2)
                        .Do(Kind::MoveTo, 1, 2)
                        .Do(Kind::MoveTo, 0, 0)
                        .Do(Kind::Delete, 0)
                        .Do(Kind::Put, 1, 1)
                        .Do(Kind::MoveTo, 0, 3)
                        .Do(Kind::Delete, 0)
                        .Do(Kind::Add, 1)
                        .Do(Kind::MoveTo, 0, 1)
                        .Do(Kind::Delete, 0)
                        .Do(Kind::Add, 1)
                        .Do(Kind::Put, 0, 0));
  scripts.push_back(Script("both records on one row, deleted, then the batch emptied")
                        .Rows(3, 2)
                        .Do(Kind::MoveTo, 1, 0)
                        .Do(Kind::MoveTo, 0, 0)
                        .Do(Kind::Delete, 0)
                        .Do(Kind::Put, 1, 0)
                        .Do(Kind::Add, 1)
                        .Do(Kind::MoveTo, 1, 0)
                        .Do(Kind::EmptyBatch)
                        .Do(Kind::Put, 0, 1)
                        .Do(Kind::Add, 1));
  scripts.push_back(Script("many rows, most of them deleted").Rows(3000, 2).Do(Kind::MoveTo, 1, 2999).Do(Kind::MoveTo, 0, 0));
  scripts.back().Do(Kind::Delete, 0, 0, 2500).Do(Kind::Add, 1).Do(Kind::MoveTo, 0, 0).Do(Kind::Add, 0, 0, 30).Rows(2, 3);

  for (const Script& script : scripts) {
    SCOPED_TRACE(script.name);
    CComPtr<IVDMRecordBatch> batch = Create<IVDMRecordBatch>(CLSID_RecordBatch);
    CComPtr<IVDMCursor> cursors[2] = {CursorOf(batch), CursorOf(batch)};
    CComPtr<IVDMRecord> records[2] = {CurrentOf(cursors[0]), CurrentOf(cursors[1])};
    IVDMRecord* const held[2] = {records[0].p, records[1].p};
    Model model;
    for (size_t i = 0; i < script.ops.size(); ++i) {
      const Op& op = script.ops[i];
      const int step = static_cast<int>(i);
      ASSERT_EQ(Run(op, step, batch, cursors[op.cursor], records[op.cursor]), S_OK) << "step " << i;
      model.Apply(op, step);
      // Checking every step of the long script would take long; its end is checked.
      if (script.ops.size() < 1000 || i + 1 == script.ops.size()) {
        SCOPED_TRACE("step " + std::to_string(i));
        Check(model, batch, held);
      }
    }

    cursors[0].Release();
    cursors[1].Release();
    batch.Release();
    Check(model, nullptr, held);
    ASSERT_EQ(records[0]->Add(ValueFor(1)), S_OK) << "a record that outlives its batch keeps its values";
    if (model.shown[0]) model.shown[0]->push_back(ValueFor(1));
    Check(model, nullptr, held);
  }
}

}  // namespace
