#pragma once

#include <QAbstractListModel>
#include <QList>

namespace qf {

// A list model whose rows are values told apart by their `key`. setRows() turns a new list into
// the smallest run of removals, moves, insertions and changes of single rows, so views keep
// their items and their scroll position.
template <typename Row>
class KeyedListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    const QList<Row> &rows() const { return rows_; }

protected:
    const Row *rowAt(const QModelIndex &index) const {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return nullptr;
        return &rows_[index.row()];
    }

    void setRows(const QList<Row> &next) {
        const auto position = [](const QList<Row> &list, const auto &key, qsizetype from) -> qsizetype {
            for (qsizetype i = from; i < list.size(); ++i)
                if (list[i].key == key)
                    return i;
            return -1;
        };
        // Rows that are gone, from the back so that the indexes stay valid.
        for (qsizetype i = rows_.size() - 1; i >= 0; --i) {
            if (position(next, rows_[i].key, 0) < 0) {
                beginRemoveRows({}, int(i), int(i));
                rows_.removeAt(i);
                endRemoveRows();
            }
        }
        for (qsizetype i = 0; i < next.size(); ++i) {
            const qsizetype at = position(rows_, next[i].key, i);
            if (at < 0) {
                beginInsertRows({}, int(i), int(i));
                rows_.insert(i, next[i]);
                endInsertRows();
                continue;
            }
            if (at != i) {
                beginMoveRows({}, int(at), int(at), {}, int(i));
                rows_.move(at, i);
                endMoveRows();
            }
            if (!(rows_[i] == next[i])) {
                rows_[i] = next[i];
                Q_EMIT dataChanged(index(int(i)), index(int(i)));
            }
        }
    }

private:
    QList<Row> rows_;
};

} // namespace qf
