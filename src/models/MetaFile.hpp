// The metadata of one texture package, as the texture generator writes it into the package's
// JSON file and as the library part keeps it in its metadata section. Members keep the JSON
// key's name; loading and storing follow the declaration order.
#pragma once

#include "json/Members.hpp"

namespace korvelin::models {

using pemtrix::json::ArrayProperty;
using pemtrix::json::JsonAllocator;
using pemtrix::json::JsonValue;
using pemtrix::json::SimpleProperty;

// The pattern's joint; GeneratePatternName multiplies BedSize and PerpendSize by 100 and prints
// two decimals joined by "-", so 0.01 and 0.012 give "1.00-1.20", and it throws when the joint or
// either size is missing.
class Joint : public pemtrix::json::BaseObject {
public:
    SimpleProperty<long> Id{"Id"};
    SimpleProperty<GS::UniString> Name{"Name"};
    SimpleProperty<double> BedSize{"BedSize"};
    SimpleProperty<double> PerpendSize{"PerpendSize"};

    void LoadFromJsonValue(const JsonValue* o) override { pemtrix::json::LoadMembers(o, Id, Name, BedSize, PerpendSize); }
    void StoreWithinJsonObject(JsonValue* o, JsonAllocator* a, bool includeNull) const override
    {
        pemtrix::json::StoreMembers(o, a, includeNull, Id, Name, BedSize, PerpendSize);
    }
};

// One file of the package; GenerateTexture finds it by Filename inside the package folder, and a
// name reaching outside that folder counts as missing there.
class File : public pemtrix::json::BaseObject {
public:
    SimpleProperty<GS::UniString> MimeType{"MimeType"};
    SimpleProperty<GS::UniString> Type{"Type"};
    SimpleProperty<GS::UniString> Filename{"Filename"};
    SimpleProperty<long> ResolutionX{"ResolutionX"};
    SimpleProperty<long> ResolutionY{"ResolutionY"};
    SimpleProperty<double> Width{"Width"};
    SimpleProperty<double> Height{"Height"};

    void LoadFromJsonValue(const JsonValue* o) override
    {
        pemtrix::json::LoadMembers(o, MimeType, Type, Filename, ResolutionX, ResolutionY, Width, Height);
    }
    void StoreWithinJsonObject(JsonValue* o, JsonAllocator* a, bool includeNull) const override
    {
        pemtrix::json::StoreMembers(o, a, includeNull, MimeType, Type, Filename, ResolutionX, ResolutionY, Width, Height);
    }
};

// One labelled value of an article; all four members are strings, so a number from the service
// stays as text and is not parsed here.
class TechnicalInfo : public pemtrix::json::BaseObject {
public:
    SimpleProperty<GS::UniString> Id{"Id"};
    SimpleProperty<GS::UniString> Value{"Value"};
    SimpleProperty<GS::UniString> Label{"Label"};
    SimpleProperty<GS::UniString> Unit{"Unit"};

    void LoadFromJsonValue(const JsonValue* o) override { pemtrix::json::LoadMembers(o, Id, Value, Label, Unit); }
    void StoreWithinJsonObject(JsonValue* o, JsonAllocator* a, bool includeNull) const override
    {
        pemtrix::json::StoreMembers(o, a, includeNull, Id, Value, Label, Unit);
    }
};

// One product of the pattern's article mix; only the first article's FormatName goes into the
// pattern name.
class Article : public pemtrix::json::BaseObject {
public:
    SimpleProperty<long> CollectionId{"CollectionId"};
    SimpleProperty<GS::UniString> ArticleCode{"ArticleCode"};
    SimpleProperty<GS::UniString> ColorName{"ColorName"};
    SimpleProperty<GS::UniString> FormatName{"FormatName"};
    SimpleProperty<GS::UniString> ProductUrl{"ProductUrl"};
    SimpleProperty<GS::UniString> TechnicalDocUrl{"TechnicalDocUrl"};
    SimpleProperty<double> Quantity{"Quantity"};
    // The type is named in full because the member declared on this line takes the name
    // TechnicalInfo inside Article's scope.
    ArrayProperty<korvelin::models::TechnicalInfo> TechnicalInfo{"TechnicalInfo"};

    void LoadFromJsonValue(const JsonValue* o) override
    {
        pemtrix::json::LoadMembers(o, CollectionId, ArticleCode, ColorName, FormatName, ProductUrl, TechnicalDocUrl, Quantity,
                                   TechnicalInfo);
    }
    void StoreWithinJsonObject(JsonValue* o, JsonAllocator* a, bool includeNull) const override
    {
        pemtrix::json::StoreMembers(o, a, includeNull, CollectionId, ArticleCode, ColorName, FormatName, ProductUrl,
                                    TechnicalDocUrl, Quantity, TechnicalInfo);
    }
};

// The package's top-level record: GenerateTexture writes the part from it, and GeneratePatternName
// reads PatternType, the first ArticleMix entry and Joint.
class MetaFile : public pemtrix::json::BaseObject {
public:
    // GenerateTexture throws when this id is missing.
    SimpleProperty<API_Guid> TextureId{"TextureId"};
    SimpleProperty<GS::UniString> Url{"Url"};
    // Read and written through AsTime on both sides, as is ValidUntil, so the JSON form is
    // whatever AsTime converts; the int is only the in-memory side.
    SimpleProperty<int> TimeStampUtc{"TimeStampUtc"};
    SimpleProperty<long> Seed{"Seed"};
    SimpleProperty<bool> Tileable{"Tileable"};
    SimpleProperty<bool> Facade{"Facade"};
    SimpleProperty<bool> Paver{"Paver"};
    SimpleProperty<GS::UniString> ProductType{"ProductType"};
    SimpleProperty<GS::UniString> PatternType{"PatternType"};
    // Named in full because this member is itself called Joint inside MetaFile.
    SimpleProperty<korvelin::models::Joint> Joint{"Joint"};
    ArrayProperty<File> Files{"Files"};
    ArrayProperty<Article> ArticleMix{"ArticleMix"};
    // GenerateTexture throws when this colour cannot be read.
    SimpleProperty<GS::UniString> MainColorHex{"MainColorHex"};
    // The service spells this key without the t after "Tex".
    SimpleProperty<GS::UniString> TexureName{"TexureName"};
    SimpleProperty<int> ValidUntil{"ValidUntil"};

    void LoadFromJsonValue(const JsonValue* o) override
    {
        using pemtrix::json::AsTime;
        pemtrix::json::LoadMembers(o, TextureId, Url, AsTime(TimeStampUtc), Seed, Tileable, Facade, Paver, ProductType,
                                   PatternType, Joint, Files, ArticleMix, MainColorHex, TexureName, AsTime(ValidUntil));
    }
    // Lists the same members, in the same order and with the same two AsTime wrappers as the load
    // above, so a stored record loads back unchanged; a new member must be added to both lists.
    void StoreWithinJsonObject(JsonValue* o, JsonAllocator* a, bool includeNull) const override
    {
        using pemtrix::json::AsTime;
        pemtrix::json::StoreMembers(o, a, includeNull, TextureId, Url, AsTime(TimeStampUtc), Seed, Tileable, Facade, Paver,
                                    ProductType, PatternType, Joint, Files, ArticleMix, MainColorHex, TexureName,
                                    AsTime(ValidUntil));
    }
};

}  // namespace korvelin::models
