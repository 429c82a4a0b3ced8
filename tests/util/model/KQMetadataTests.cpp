/*
 * Pins the starting values of a metadata record and what survives when one is duplicated. Copying
 * is deliberately not complete: four fields are left out, and both the copy method and plain
 * assignment follow that rule. A field added to the record needs a decision on which side it
 * belongs, and a matching line in the copy test.
 */
#include "util/KQMetadata.h"

#include <gtest/gtest.h>

TEST(KQMetadata, FreshRecordIsUnclassifiedAndEmpty)
{
    KQMetadata entry;
    EXPECT_EQ(entry.fileType, KQFileTypeUnclassified);
    // The number is pinned as well as the name, so renumbering the constants shows up here.
    EXPECT_EQ(entry.fileType, 0);
    EXPECT_FALSE(entry.timestamp.has_value());
    EXPECT_FALSE(entry.isDir);
    EXPECT_FALSE(entry.isLocalFile);
    EXPECT_EQ(entry.fileSizeInBytes, 0u);
    EXPECT_TRUE(entry.path.empty());
    EXPECT_EQ(entry.protocolType, 0);
    EXPECT_EQ(entry.asset, nullptr);
}

TEST(KQMetadata, CopyLeavesOutListingOnlyFieldsAndKeepsTheRest)
{
    // Each field set here gets a value different from its default. A field the copy drops falls
    // back to that default, so an omission cannot pass unnoticed.
    auto original = std::make_shared<KQMetadata>();
    original->timestamp = 123.5;
    original->timestampString = "yesterday";
    original->unixModeString = "-rw-r--r--";
    original->isDir = true;
    original->symbolLinkTarget = "/target";
    original->path = "ftp://host/folder/a.txt";
    original->localPath = "/cache/a.txt";
    original->name = "a.txt";
    // This is 2^40 - 1, which does not fit in 32 bits; a narrower size field anywhere in the copy
    // would cut it to 0xFFFFFFFF.
    original->fileSizeInBytes = 0xFFFFFFFFFFull;
    original->isLocalFile = true;
    original->fileType = KQFileTypeText;
    original->audioDuration = 61.25;
    original->fileExtension = "txt";
    original->identifier = "unique-1";
    original->gdocs_editlink = "https://edit";
    original->gdocs_etag = "etag";
    original->gdocs_full_identifier = "full";
    original->openInTextEditor = true;
    original->readonlyTextFile = true;
    original->isSyncDownload = true;
    original->protocolType = 4;
    original->serverID = "SERVER";

    auto copy = original->copy();
    // The pointers are compared, so this asks for a separate object, not for different contents.
    ASSERT_NE(copy, original);
    // Left out by the copy.
    EXPECT_TRUE(copy->timestampString.empty());
    EXPECT_TRUE(copy->unixModeString.empty());
    EXPECT_TRUE(copy->symbolLinkTarget.empty());
    EXPECT_FALSE(copy->readonlyTextFile);
    // Everything else travels.
    EXPECT_EQ(copy->timestamp, 123.5);
    EXPECT_TRUE(copy->isDir);
    EXPECT_EQ(copy->path, original->path);
    EXPECT_EQ(copy->localPath, "/cache/a.txt");
    EXPECT_EQ(copy->name, "a.txt");
    EXPECT_EQ(copy->fileSizeInBytes, 0xFFFFFFFFFFull);
    EXPECT_TRUE(copy->isLocalFile);
    EXPECT_EQ(copy->fileType, KQFileTypeText);
    EXPECT_EQ(copy->audioDuration, 61.25);
    EXPECT_EQ(copy->fileExtension, "txt");
    EXPECT_EQ(copy->identifier, "unique-1");
    EXPECT_EQ(copy->gdocs_editlink, "https://edit");
    EXPECT_EQ(copy->gdocs_etag, "etag");
    EXPECT_EQ(copy->gdocs_full_identifier, "full");
    EXPECT_TRUE(copy->openInTextEditor);
    EXPECT_TRUE(copy->isSyncDownload);
    EXPECT_EQ(copy->protocolType, 4);
    EXPECT_EQ(copy->serverID, "SERVER");

    // The copy's texts are its own: changing one side leaves the other.
    copy->path += "/changed";
    EXPECT_EQ(original->path, "ftp://host/folder/a.txt");
}

TEST(KQMetadata, AssigningOverAFilledRecordFollowsTheCopyRule)
{
    KQMetadata source;
    source.name = "b.pdf";
    source.fileType = KQFileTypePDF;
    KQMetadata target;
    // The target starts with values in two of the fields that copying leaves out. Skipping those
    // fields during assignment would let the old values survive, so they have to be reset.
    target.unixModeString = "drwx------";
    target.readonlyTextFile = true;
    target.name = "old";
    target = source;
    EXPECT_EQ(target.name, "b.pdf");
    EXPECT_EQ(target.fileType, KQFileTypePDF);
    EXPECT_TRUE(target.unixModeString.empty());
    EXPECT_FALSE(target.readonlyTextFile);
}
