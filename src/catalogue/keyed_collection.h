#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace velmar {

// The table behind the shape catalogue, the route table and the transform table: text keys
// compared without regard to letter case, each present once, items in the order of adding.
template <typename T> class KeyedCollection {
public:
    // False, and nothing changes, when the key is present already in any letter case.
    bool add(const QString& key, T item) {
        const QString folded = key.toCaseFolded();
        if (index_.contains(folded))
            return false;
        index_.insert(folded, items_.size());
        items_.append({key, std::move(item)});
        return true;
    }

    std::optional<T> item(const QString& key) const {
        const auto found = index_.constFind(key.toCaseFolded());
        if (found == index_.constEnd())
            return std::nullopt;
        return items_[*found].second;
    }

    bool contains(const QString& key) const { return index_.contains(key.toCaseFolded()); }
    qsizetype count() const { return items_.size(); }
    const QList<std::pair<QString, T>>& entries() const { return items_; }

    void clear() {
        items_.clear();
        index_.clear();
    }

private:
    QList<std::pair<QString, T>> items_;
    QHash<QString, qsizetype> index_;
};

} // namespace velmar
