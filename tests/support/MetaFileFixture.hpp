// A complete package metadata text: all fifteen members, a nested joint, three files and two
// articles with technical data, written the way the service writes them (members in table
// order, compact).
#pragma once

namespace testsupport {

inline const char* kFullMetaFile =
    R"({"TextureId":"5C1A9E52-7B3D-4F0E-9A61-2D8C4B7E1F03","Url":"https://generator.example.com/t/5c1a9e52",)"
    R"("TimeStampUtc":"2021-06-30T12:34:56Z","Seed":9007199254740993,"Tileable":true,"Facade":true,"Paver":false,)"
    R"("ProductType":"Facing brick","PatternType":"Stretcher bond",)"
    R"("Joint":{"Id":3,"Name":"Grey mortar","BedSize":0.012,"PerpendSize":0.01},)"
    R"("Files":[{"MimeType":"image/jpeg","Type":"diffuse texture","Filename":"d.jpg","ResolutionX":2048,"ResolutionY":2048,"Width":1.5,"Height":0.75},)"
    R"({"MimeType":"image/jpeg","Type":"normal texture","Filename":"n.jpg","ResolutionX":2048,"ResolutionY":2048,"Width":1.5,"Height":0.75},)"
    R"({"MimeType":"text/plain","Type":"hatch","Filename":"hatch.txt"}],)"
    R"("ArticleMix":[{"CollectionId":12,"ArticleCode":"A-100","ColorName":"Red été","FormatName":"WF","ProductUrl":"https://example.com/p/1",)"
    R"("TechnicalDocUrl":"https://example.com/d/1","Quantity":0.6,"TechnicalInfo":[{"Id":"KODE11","Value":"1800","Label":"Density","Unit":"kg/m3"},)"
    R"({"Id":"KODE13","Value":"0.9","Label":"Conductivity","Unit":"W/mK"}]},)"
    R"({"CollectionId":13,"ArticleCode":"A-200","ColorName":"Brown","FormatName":"WF","Quantity":0.4}],)"
    R"("MainColorHex":"A0522D","TexureName":"Red blend","ValidUntil":"2031-01-01T00:00:00Z"})";

}  // namespace testsupport
