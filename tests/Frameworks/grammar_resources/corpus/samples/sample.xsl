<?xml version="1.0" encoding="UTF-8"?>
<!-- A comment -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" indent="yes"/>
  <xsl:param name="title" select="'Default'"/>
  <xsl:template match="/">
    <html>
      <head><title><xsl:value-of select="$title"/></title></head>
      <body>
        <xsl:for-each select="catalog/cd[price &gt; 10]">
          <xsl:sort select="artist"/>
          <xsl:if test="position() != last()">
            <p class="{@kind}"><xsl:value-of select="concat(title, ' - ', artist)"/></p>
          </xsl:if>
          <xsl:choose>
            <xsl:when test="count(track) = 0">empty</xsl:when>
            <xsl:otherwise><![CDATA[<raw & text>]]></xsl:otherwise>
          </xsl:choose>
        </xsl:for-each>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
